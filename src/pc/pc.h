// The emulated PC: what the show's DOS-era code talks to, kept free of the
// computer it runs on (that is host/).
//   pc_memory.h    conventional memory (the VGA window at A0000h) and the
//                  linear memory DPMI hands out
//   dpmi.h, cpu_regs.h  interrupt 31h and the registers it takes
//   video_bios.h   interrupt 10h: the video BIOS and the VBE card (the mode
//                  blocks in vbe_blocks.h), and `card`, what it displays now
//   keyboard.h     the BIOS keyboard as the program reads it; its buffer
//                  (key_ring.h) and where its keys come from (key_buffer.h)
//   pump.h         what is serviced whenever the program looks at the keys
//                  or the sound kit reads its status; the monitor joins it
//                  through SetPumpListener
#pragma once
