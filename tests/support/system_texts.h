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

} // namespace tavlin::testing
