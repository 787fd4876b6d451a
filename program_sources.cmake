# The program's sources, once for both builds: the Linux host's library
# (CMakeLists.txt) and the MS-DOS images (programs/dos/CMakeLists.txt).
# Paths are from the top of the tree.
set(TAVLIN_PROGRAM_SOURCES
  core/console.cpp
  core/help_screen.cpp
  core/serial_controller.cpp
  capture/capture_buffer.cpp
  capture/disk_files.cpp
  settings/line_format_prompts.cpp
  settings/option_prompts.cpp
  settings/prompt.cpp
  terminal/function_keys.cpp
  terminal/program.cpp
  terminal/terminal.cpp
)
