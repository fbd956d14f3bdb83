// The console's character output, through the register layer, so that the same code
// runs on the chip and against the chip model.
#include "pic32/console.h"

#include <stdint.h>

#include "pic32/cpu.h"
#include "pic32/registers.h"

namespace pic32::console {
namespace {

static_assert((kBufferSize & (kBufferSize - 1)) == 0, "indices wrap with the buffer");
static_assert(kLineRoom < kBufferSize, "a line must fit");

constexpr uint32_t kTransmitWhenFifoEmpty = 2;  // UTXISEL: one interrupt per 8 bytes
constexpr char kMarkerStart[] = "[console: ";
constexpr char kMarkerEnd[] = " bytes dropped]\r\n";
constexpr char kShedMiddle[] = " lines (";
constexpr char kShedEnd[] = " bytes) shed: ";
constexpr char kShedClose[] = "]\r\n";
static_assert(kMarkerRoom == sizeof(kMarkerStart) + 10 + sizeof(kMarkerEnd) &&
                  kShedMarkerRoom == sizeof(kMarkerStart) + 10 + sizeof(kShedMiddle) + 10 + sizeof(kShedEnd) +
                                         kShedNameMax + sizeof(kShedClose),
              "the room of a report is that of its texts");
static_assert(kShedLowWater + 2 * kMarkersRoom + 2 * kLineRoom < kBufferSize,
              "a repeat taken at the low water leaves room for the others");

int selected_uart = kNone;
bool buffered = false;

// The buffer is shared with TransmitInterrupt. The main context changes it only with
// interrupts masked, and the handler is never interrupted by the main context, so each
// side sees the other's indices whole. Indices count bytes ever written and sent.
char buffer[kBufferSize];
uint32_t head;
uint32_t tail;
bool interrupt_on;

bool at_line_start = true;
bool dropping_line;        // the line under way did not fit and is being dropped
uint32_t unreported_drops; // bytes dropped since the last marker line
uint32_t dropped_total;

// Repeats shed since the last report, by kind (the name's address tells kinds apart).
struct ShedCount {
  const char* what;
  uint32_t lines;
  uint32_t bytes;
};
ShedCount shed[kShedKinds];
uint32_t shed_kinds;           // entries of `shed` in use
const char* next_line_shed;    // set by ShedNextLine for the next line
ShedCount* shedding;           // the line under way is being shed, counted here
uint32_t shed_lines_total;
uint32_t shed_bytes_total;

uint32_t Used() { return head - tail; }
uint32_t Room() { return kBufferSize - Used(); }

void Push(char c) {
  buffer[head & (kBufferSize - 1)] = c;
  ++head;
}

char Pop() {
  const char c = buffer[tail & (kBufferSize - 1)];
  ++tail;
  return c;
}

void PushText(const char* text) {
  while (*text != '\0') Push(*text++);
}

void PushNumber(uint32_t value) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) Push(digits[--n]);
}

void PushMarker(uint32_t bytes) {
  PushText(kMarkerStart);
  PushNumber(bytes);
  PushText(kMarkerEnd);
}

void PushShedMarker(const ShedCount& count) {
  PushText(kMarkerStart);
  PushNumber(count.lines);
  PushText(kShedMiddle);
  PushNumber(count.bytes);
  PushText(kShedEnd);
  for (uint32_t i = 0; i < kShedNameMax && count.what[i] != '\0'; ++i) Push(count.what[i]);
  PushText(kShedClose);
}

// The room the reports owed take (at most), and the reports themselves.
uint32_t MarkerRoomOwed() {
  return (unreported_drops != 0 ? kMarkerRoom : 0) + shed_kinds * kShedMarkerRoom;
}

void PushMarkersOwed() {
  if (unreported_drops != 0) {
    PushMarker(unreported_drops);
    unreported_drops = 0;
  }
  for (uint32_t i = 0; i < shed_kinds; ++i) PushShedMarker(shed[i]);
  shed_kinds = 0;
}

// The count of a kind of repeat, a new entry if there is room; null when there is none.
ShedCount* ShedCountOf(const char* what) {
  for (uint32_t i = 0; i < shed_kinds; ++i) {
    if (shed[i].what == what) return &shed[i];
  }
  if (shed_kinds == kShedKinds) return nullptr;
  shed[shed_kinds] = ShedCount{what, 0, 0};
  return &shed[shed_kinds++];
}

void StartTransmitInterrupt() {
  if (interrupt_on) return;
  interrupt_on = true;
  IEC1SET = IEC1bits.U1TXIE.mask();
}

// Whole lines or nothing: a line is taken if, at its first byte, the buffer has room
// for a line of any length the firmware prints, and a repeat also for the reports owed
// and only while the buffer holds no more than the low water. The reports owed go first
// when they fit with the line; a line that is no repeat is not dropped for want of room
// for them (they wait for the next line that has it: repeats shed between two lines of
// the game must not cost the second its place). A longer line that runs out of room
// loses its rest.
void Enqueue(char c) {
  if (at_line_start) {
    const char* repeat = next_line_shed;
    next_line_shed = nullptr;
    shedding = nullptr;
    const uint32_t reports = MarkerRoomOwed();
    dropping_line = Room() < kLineRoom + (repeat != nullptr ? reports : 0) ||
                    (repeat != nullptr && Used() > kShedLowWater);
    if (dropping_line && repeat != nullptr) {
      shedding = ShedCountOf(repeat);
      if (shedding != nullptr) {
        ++shedding->lines;
        ++shed_lines_total;
      }
    }
    if (!dropping_line && Room() >= kLineRoom + reports) PushMarkersOwed();
  }
  if (!dropping_line && Room() == 0) dropping_line = true;
  if (!dropping_line) {
    Push(c);
    StartTransmitInterrupt();
  } else if (shedding != nullptr) {
    ++shedding->bytes;
    ++shed_bytes_total;
  } else {
    ++unreported_drops;
    ++dropped_total;
  }
}

// Interrupts are masked: the transmit interrupt cannot empty the buffer, so what it
// holds goes out first, byte by byte as the FIFO takes it.
void DrainPolled() {
  while (Used() != 0) {
    while (U1STAbits.UTXBF != 0) {
    }
    U1TXREG = static_cast<uint8_t>(Pop());
  }
}

// True when the byte went into the buffer; false when the caller must write it polled
// (no buffering, or interrupts masked).
bool Buffered(char c) {
  if (!buffered) return false;
  const cpu::InterruptState saved = cpu::DisableInterrupts();
  const bool interrupts_on = (saved & cpu::kStatusIE) != 0;
  if (interrupts_on) {
    Enqueue(c);
  } else {
    if (at_line_start) next_line_shed = nullptr;  // a line written polled is never shed
    DrainPolled();
  }
  at_line_start = c == '\n';
  cpu::RestoreInterrupts(saved);
  return interrupts_on;
}

}  // namespace

void SelectUart(int uart) { selected_uart = uart; }

int SelectedUart() { return selected_uart; }

void UseTransmitInterrupt(uint8_t level) {
  const cpu::InterruptState saved = cpu::DisableInterrupts();
  U1STAbits.UTXISEL = kTransmitWhenFifoEmpty;
  IPC8bits.U1IP = level;
  IEC1CLR = IEC1bits.U1TXIE.mask();
  IFS1CLR = IFS1bits.U1TXIF.mask();
  interrupt_on = false;
  buffered = true;
  cpu::RestoreInterrupts(saved);
}

void TransmitInterrupt() {
  while (Used() != 0 && U1STAbits.UTXBF == 0) U1TXREG = static_cast<uint8_t>(Pop());
  if (Used() == 0) {
    IEC1CLR = IEC1bits.U1TXIE.mask();
    interrupt_on = false;
  }
  // The request follows "FIFO empty", which is false now unless nothing was left.
  IFS1CLR = IFS1bits.U1TXIF.mask();
}

void PutChar(char c) {
  if (selected_uart != kUart1) return;
  if (Buffered(c)) return;
  if (U1MODEbits.ON == 0) U1MODESET = U1MODEbits.ON.mask();
  if (U1STAbits.UTXEN == 0) U1STASET = U1STAbits.UTXEN.mask();
  // Completely idle, not merely room in the buffer: one character in flight at a time.
  while (U1STAbits.TRMT == 0) {
  }
  U1TXREG = static_cast<uint8_t>(c);
}

void WriteByte(uint8_t byte) {
  if (Buffered(static_cast<char>(byte))) return;
  while (U1STAbits.UTXBF != 0) {
  }
  U1TXREG = byte;
}

void ShedNextLine(const char* what) {
  if (!buffered) return;
  const cpu::InterruptState saved = cpu::DisableInterrupts();
  next_line_shed = what;
  cpu::RestoreInterrupts(saved);
}

uint32_t DroppedBytes() { return dropped_total; }
uint32_t ShedLines() { return shed_lines_total; }
uint32_t ShedBytes() { return shed_bytes_total; }

}  // namespace pic32::console
