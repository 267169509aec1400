// The ground the rest stands on, used by every other folder and using none:
//   quit.h         the one way out of the process, and its shutdown hooks
//   terminal.h     the console's raw mode and the signals that end the program
//   refusal.h      a reader's refusal: no result, and the text start-up prints
//   data_file.h    reading one of the show's files whole
//   options.h      the emulated PC's settings, as the command line gave them
//                  (parsed by control/command_line.h)
//   console.h      the PC character set's direct output
//   little_endian.h, cpu.h  byte order, and what the processor offers (AVX2)
// The folders above it, lowest first: pc (the emulated PC), host (what the PC
// borrows from the computer it runs on), capture, soundkit, then the show's
// own subsystems (images, display, effects, engine3d, control).
#pragma once
