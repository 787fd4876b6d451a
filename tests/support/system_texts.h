// The system's own messages as the screen must show them, written out here
// once, by hand, rather than taken from the program: a test that read them
// from the program would pass with the program's texts wrong. The prompts
// that carry a default answer are in prompt_texts.h.
#pragma once

#include <string>

namespace tavlin::testing {

// The capture buffer's commands.
inline const std::string kOpened = "\n\rF1 - Buffer opened\n\r";
inline const std::string kClosed = "\n\rF2 - Buffer closed\n\r";
inline const std::string kShowed = "\n\rF3 - Buffer showed\n\r";
inline const std::string kSent = "\n\rF5 - Buffer sent\n\r";
inline const std::string kNoControlZ = "\n\r\aNo control-Z !\n\r";
inline const std::string kOverflow = "\n\r\aBuffer Overflow !\n\r";

// Saving and loading.
inline const std::string kSavePrompt = "\n\rF4 - Filename for saving (A:xxxxxxxx.TXT) : ";
inline const std::string kLoadPrompt = "\n\rF6 - Filename for loading (A:xxxxxxxx.TXT) : ";
inline const std::string kDiskError = "\n\n\r\aDisk Error !\n\r";
inline const std::string kSaved = "\n\rBuffer saved\n\r";
inline const std::string kNotClosed = "\n\rBuffer is not closed !\n\r";
inline const std::string kNoEntry = "\n\rNo directory entry found !\n\r";
inline const std::string kTooLarge = "\n\rFile to large !\n\r";
inline const std::string kReadError = "\n\rDisk Read Error !\n\r";
inline const std::string kLoaded = "\n\rFile loaded\n\r";

// The whole help of tavlin60 as it stands on the screen; tavlin70's differs
// only in the base digits (helpScreen() in scenario.h gives either).
inline const std::string kHelp60 =
    "\r\n"
    "-------------------------\x1BG4 T a v l i n \x1BG0----- V 1.0 ----- 60H -------------------\r\n"
    "F 1  -  Open textbuffer (store received characters)\r\n"
    "F 2  -  Close textbuffer (Bufferlength: 16k Bytes)\r\n"
    "F 3  -  Show textbuffer (pause with key)\r\n"
    "F 4  -  Save textbuffer on disk\r\n"
    "F 5  -  Send textbuffer\r\n"
    "F 6  -  Load disk file to textbuffer\r\n"
    "F 7  -  Set/Reset RTS\r\n"
    "F 9  -  Echo mode (send back the received character)\r\n"
    "F10  -  Print mode (print the character from keyboard)\r\n"
    "F11  -  Auto Line Feed (LF) after received Return (CR)\r\n"
    "F12  -  Baud Rate\r\n"
    "F13  -  Character Length\r\n"
    "F14  -  Stop Bit Length\r\n"
    "F15  -  Parity Type\r\n"
    "F20  -  Help (this text)\r\n"
    "ESC  -  Exit\r\n"
    "-------------------------------------------------------------------------------\r\n";

} // namespace tavlin::testing
