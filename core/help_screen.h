// The help screen, shown at start and by F20. One message; the title line
// shows the controller's base in hex digits, the one byte pair in which the
// two programs differ.
#pragma once

#include <stdint.h>

#include "core/console.h"
#include "platform/screen_sequences.h"

namespace tavlin {

#define TAVLIN_CRLF "\r\n"

// "60" stands for the base digits and is replaced at construction.
// clang-format off
inline constexpr char kHelpTemplate[] =
    TAVLIN_CRLF
    "-------------------------"
    TAVLIN_REVERSE_VIDEO_ON
    " T a v l i n "
    TAVLIN_REVERSE_VIDEO_OFF
    "----- V 1.0 ----- 60H -------------------" TAVLIN_CRLF
    "F 1  -  Open textbuffer (store received characters)" TAVLIN_CRLF
    "F 2  -  Close textbuffer (Bufferlength: 16k Bytes)" TAVLIN_CRLF
    "F 3  -  Show textbuffer (pause with key)" TAVLIN_CRLF
    "F 4  -  Save textbuffer on disk" TAVLIN_CRLF
    "F 5  -  Send textbuffer" TAVLIN_CRLF
    "F 6  -  Load disk file to textbuffer" TAVLIN_CRLF
    "F 7  -  Set/Reset RTS" TAVLIN_CRLF
    "F 9  -  Echo mode (send back the received character)" TAVLIN_CRLF
    "F10  -  Print mode (print the character from keyboard)" TAVLIN_CRLF
    "F11  -  Auto Line Feed (LF) after received Return (CR)" TAVLIN_CRLF
    "F12  -  Baud Rate" TAVLIN_CRLF
    "F13  -  Character Length" TAVLIN_CRLF
    "F14  -  Stop Bit Length" TAVLIN_CRLF
    "F15  -  Parity Type" TAVLIN_CRLF
    "F20  -  Help (this text)" TAVLIN_CRLF
    "ESC  -  Exit" TAVLIN_CRLF
    "-------------------------------------------------------------------------------" TAVLIN_CRLF
    "$";
// clang-format on

#undef TAVLIN_CRLF

class HelpScreen {
public:
    HelpScreen(Console& console, uint16_t controllerBase);

    void showHelp() { console_.putMessage(text_); }

private:
    char text_[sizeof(kHelpTemplate)]; // with its '$'
    Console& console_;
};

} // namespace tavlin
