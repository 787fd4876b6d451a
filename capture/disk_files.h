// F4 and F6: the capture buffer saved to and loaded from a file on drive A:
// with the extension TXT, through the File Control Block services. A saved
// file is the buffer's bytes and one SUB; a load keeps all bytes but the
// last. Both move the whole file in one record straight to or from the
// buffer's store.
#pragma once

#include <stdint.h>

#include "capture/capture_buffer.h"
#include "core/console.h"
#include "platform/dos_services.h"

namespace tavlin {

inline constexpr char kSavePrompt[] = "\n\rF4 - Filename for saving (A:xxxxxxxx.TXT) : $";
inline constexpr char kLoadPrompt[] = "\n\rF6 - Filename for loading (A:xxxxxxxx.TXT) : $";
inline constexpr char kDiskError[] = "\n\n\r\aDisk Error !\n\r$";
inline constexpr char kBufferSaved[] = "\n\rBuffer saved\n\r$";
inline constexpr char kBufferNotClosed[] = "\n\rBuffer is not closed !\n\r$";
inline constexpr char kNoDirectoryEntry[] = "\n\rNo directory entry found !\n\r$";
inline constexpr char kFileTooLarge[] = "\n\rFile to large !\n\r$";
inline constexpr char kDiskReadError[] = "\n\rDisk Read Error !\n\r$";
inline constexpr char kFileLoaded[] = "\n\rFile loaded\n\r$";

class DiskFiles {
public:
    static constexpr uint8_t kNameSize = 8;

    DiskFiles(CaptureBuffer& buffer, Console& console, ConsoleServices& input, FileServices& files);

    void saveBuffer();
    void loadBuffer();
    void readFileName();

private:
    FileControlBlock fcb_;
    LineInputRecord lineInput_;
    CaptureBuffer& buffer_;
    Console& console_;
    ConsoleServices& input_;
    FileServices& files_;
};

} // namespace tavlin
