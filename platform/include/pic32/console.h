// The console: the character output under puts, putchar and printf (and the terminal's
// byte output), bound to the UART that the console selector names. The selector starts
// at kNone (output is dropped); the terminal set-up selects UART 1.
//
// Two ways of writing, chosen per character:
// - polled, while interrupts are masked (start-up before the system tick, or any code
//   that runs with interrupts off): the caller waits for the UART as a plain driver does;
// - buffered, once UseTransmitInterrupt has been called and interrupts are enabled: the
//   character goes into a RAM buffer that the UART's transmit interrupt empties, so the
//   caller never waits. When the buffer cannot take a line, the whole line is dropped
//   and counted; the next line that fits with it is preceded by a line saying how many
//   bytes were dropped ("[console: N bytes dropped]\r\n").
// A line its caller marks as a repeat (ShedNextLine) is taken only while the buffer
// holds little (kShedLowWater), so at most a line or two of repeats wait and the rest
// of the buffer is the other lines' (kBurstRoom); the repeats not taken are counted by
// what they are and reported the same way ("[console: N lines (M bytes) shed:
// WHAT]\r\n").
// Both ways keep the order of the bytes: a polled write first waits until the buffer
// has gone out.
#pragma once

#include <stdint.h>

namespace pic32::console {

constexpr int kNone = 0;
constexpr int kUart1 = 1;

// Size of the transmit buffer (176 ms of the line at 11.6 kB/s), and the room a line
// needs at its first byte to be taken (the longest line the firmware prints).
constexpr uint32_t kBufferSize = 2048;
constexpr uint32_t kLineRoom = 128;
// A line marked as a repeat is taken only while the buffer holds no more than this: a
// flood of repeats then keeps the line busy, and never more than a repeat or two wait.
constexpr uint32_t kShedLowWater = 64;
// Kinds of repeats counted apart between two reports, and the longest name of one.
constexpr uint32_t kShedKinds = 4;
constexpr uint32_t kShedNameMax = 24;
// The most room the reports owed can take: a drop marker and one shed marker per kind.
constexpr uint32_t kMarkerRoom = sizeof("[console: ") + 10 + sizeof(" bytes dropped]\r\n");
constexpr uint32_t kShedMarkerRoom =
    sizeof("[console: ") + 10 + sizeof(" lines (") + 10 + sizeof(" bytes) shed: ") + kShedNameMax + sizeof("]\r\n");
constexpr uint32_t kMarkersRoom = kMarkerRoom + kShedKinds * kShedMarkerRoom;
// Under any flood of repeats, ordinary lines of this many bytes in all, written at
// once, are all taken: the buffer then holds at most the low water, the reports owed
// and a repeat, and the last of them finds the reports owed since and kLineRoom free.
constexpr uint32_t kBurstRoom = kBufferSize - kShedLowWater - 2 * kMarkersRoom - 2 * kLineRoom;

// Selects the console UART of PutChar: kUart1, or any other value to drop the output.
void SelectUart(int uart);
int SelectedUart();

// From now on, write through the buffer whenever interrupts are enabled. The image must
// bind TransmitInterrupt to the UART 1 vector (32) at `level`; this sets the UART's
// transmit interrupt to "buffer empty" and its priority to `level`, and enables it
// only while bytes wait.
void UseTransmitInterrupt(uint8_t level);
// The handler for the UART 1 vector: moves buffered bytes into the UART's FIFO.
void TransmitInterrupt();

// One character of puts, putchar or printf. Polled: switches the UART and its
// transmitter on if they are off, then waits until the transmitter is completely idle
// (TRMT) before writing, so each character leaves the shift register before the next
// one goes in.
void PutChar(char c);
// One byte of the terminal's output, to UART 1 whatever the selector says. Polled:
// waits only while the UART's FIFO is full.
void WriteByte(uint8_t byte);

// The next line written (from its next first byte to its "\n") is a repeat that may be
// shed; `what` names the kind in the report (static text, at most kShedNameMax
// characters are shown). A fifth kind in one report's time is dropped as other lines.
void ShedNextLine(const char* what);

// Bytes dropped since start-up because the buffer was full, and those of the repeats
// shed (lines and bytes).
uint32_t DroppedBytes();
uint32_t ShedLines();
uint32_t ShedBytes();

}  // namespace pic32::console
