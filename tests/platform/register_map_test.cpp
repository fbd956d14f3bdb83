// The register map (sfr_list.h, seen through sfr_info.h and registers.h) checked entry
// by entry against a table typed here from the data sheet, in both directions: every
// register and field of the map is in the table with the same values, and every table
// entry is in the map.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pic32/registers.h"
#include "pic32/sfr_info.h"

namespace {

// ---- registers ------------------------------------------------------------------------

struct SheetRegister {
  // Join key between this table and the map. FindSheetRegister compares it as text with the map's
  // names, so a misspelt row fails twice: the map's register has no row here, and this row is
  // found zero times in the map.
  const char* name;
  uint32_t address;  // KSEG1
  // When true, the tests claim the three following words for this register and expect its CLR, SET
  // and INV accessors there. When false, nothing is claimed beyond the base word, so the next
  // register may start 4 bytes later.
  bool clr_set_inv;  // CLR/SET/INV words at +4/+8/+C
  uint32_t reset;
  // Links the register to rows of the field tables below. Registers of the same shape share one
  // layout, as OC1CON to OC5CON share OCxCON, and "Word" stands for a register without named
  // fields.
  const char* layout;  // the map's name for the register's field layout
};

// Names for the clr_set_inv column, so that a row reads without counting its arguments. The tests
// compare the value with whether the map's entry says kClrSetInv.
constexpr bool kAliases = true;
constexpr bool kNoAliases = false;

// Reset values the data sheet leaves undefined (PORTx, LATx, OCxR/OCxRS, ICxBUF) are 0
// here, as in the map.
// clang-format off
constexpr SheetRegister kSheetRegisters[] = {
    // interrupt controller
    {"INTCON",  0xBF881000, kAliases,   0x00000000, "INTCON"},
    {"INTSTAT", 0xBF881010, kNoAliases, 0x00000000, "INTSTAT"},
    {"IPTMR",   0xBF881020, kAliases,   0x00000000, "Word"},
    {"IFS0",    0xBF881030, kAliases,   0x00000000, "IFS0"},
    {"IFS1",    0xBF881040, kAliases,   0x00000000, "IFS1"},
    {"IEC0",    0xBF881060, kAliases,   0x00000000, "IEC0"},
    {"IEC1",    0xBF881070, kAliases,   0x00000000, "IEC1"},
    {"IPC0",    0xBF881090, kAliases,   0x00000000, "IPC0"},
    {"IPC1",    0xBF8810A0, kAliases,   0x00000000, "IPC1"},
    {"IPC2",    0xBF8810B0, kAliases,   0x00000000, "IPC2"},
    {"IPC3",    0xBF8810C0, kAliases,   0x00000000, "IPC3"},
    {"IPC4",    0xBF8810D0, kAliases,   0x00000000, "IPC4"},
    {"IPC5",    0xBF8810E0, kAliases,   0x00000000, "IPC5"},
    {"IPC6",    0xBF8810F0, kAliases,   0x00000000, "IPC6"},
    {"IPC7",    0xBF881100, kAliases,   0x00000000, "IPC7"},
    {"IPC8",    0xBF881110, kAliases,   0x00000000, "IPC8"},
    {"IPC9",    0xBF881120, kAliases,   0x00000000, "IPC9"},
    {"IPC10",   0xBF881130, kAliases,   0x00000000, "IPC10"},
    // timers 2 and 3 (T3CON has no T32 bit)
    {"T2CON",   0xBF800800, kAliases,   0x00000000, "TxCON"},
    {"TMR2",    0xBF800810, kAliases,   0x00000000, "Word"},
    {"PR2",     0xBF800820, kAliases,   0x0000FFFF, "Word"},
    {"T3CON",   0xBF800A00, kAliases,   0x00000000, "TyCON"},
    {"TMR3",    0xBF800A10, kAliases,   0x00000000, "Word"},
    {"PR3",     0xBF800A20, kAliases,   0x0000FFFF, "Word"},
    // input capture: ICnCON at 0xBF802000 + 0x200 (n - 1), ICnBUF 0x10 above it
    {"IC1CON",  0xBF802000, kAliases,   0x00000000, "ICxCON"},
    {"IC1BUF",  0xBF802010, kNoAliases, 0x00000000, "Word"},
    {"IC2CON",  0xBF802200, kAliases,   0x00000000, "ICxCON"},
    {"IC2BUF",  0xBF802210, kNoAliases, 0x00000000, "Word"},
    {"IC3CON",  0xBF802400, kAliases,   0x00000000, "ICxCON"},
    {"IC3BUF",  0xBF802410, kNoAliases, 0x00000000, "Word"},
    {"IC4CON",  0xBF802600, kAliases,   0x00000000, "ICxCON"},
    {"IC4BUF",  0xBF802610, kNoAliases, 0x00000000, "Word"},
    {"IC5CON",  0xBF802800, kAliases,   0x00000000, "ICxCON"},
    {"IC5BUF",  0xBF802810, kNoAliases, 0x00000000, "Word"},
    // output compare
    {"OC1CON",  0xBF803000, kAliases,   0x00000000, "OCxCON"},
    {"OC1R",    0xBF803010, kAliases,   0x00000000, "Word"},
    {"OC1RS",   0xBF803020, kAliases,   0x00000000, "Word"},
    {"OC2CON",  0xBF803200, kAliases,   0x00000000, "OCxCON"},
    {"OC2R",    0xBF803210, kAliases,   0x00000000, "Word"},
    {"OC2RS",   0xBF803220, kAliases,   0x00000000, "Word"},
    {"OC3CON",  0xBF803400, kAliases,   0x00000000, "OCxCON"},
    {"OC3R",    0xBF803410, kAliases,   0x00000000, "Word"},
    {"OC3RS",   0xBF803420, kAliases,   0x00000000, "Word"},
    {"OC4CON",  0xBF803600, kAliases,   0x00000000, "OCxCON"},
    {"OC4R",    0xBF803610, kAliases,   0x00000000, "Word"},
    {"OC4RS",   0xBF803620, kAliases,   0x00000000, "Word"},
    {"OC5CON",  0xBF803800, kAliases,   0x00000000, "OCxCON"},
    {"OC5R",    0xBF803810, kAliases,   0x00000000, "Word"},
    {"OC5RS",   0xBF803820, kAliases,   0x00000000, "Word"},
    // SPI (the buffers have no alias words)
    {"SPI1CON",  0xBF805800, kAliases,   0x00000000, "SPIxCON"},
    {"SPI1STAT", 0xBF805810, kAliases,   0x00000008, "SPIxSTAT"},
    {"SPI1BUF",  0xBF805820, kNoAliases, 0x00000000, "Word"},
    {"SPI1BRG",  0xBF805830, kAliases,   0x00000000, "Word"},
    {"SPI1CON2", 0xBF805840, kAliases,   0x00000000, "SPIxCON2"},
    {"SPI2CON",  0xBF805A00, kAliases,   0x00000000, "SPIxCON"},
    {"SPI2STAT", 0xBF805A10, kAliases,   0x00000008, "SPIxSTAT"},
    {"SPI2BUF",  0xBF805A20, kNoAliases, 0x00000000, "Word"},
    {"SPI2BRG",  0xBF805A30, kAliases,   0x00000000, "Word"},
    {"SPI2CON2", 0xBF805A40, kAliases,   0x00000000, "SPIxCON2"},
    // UART (UART2 as UART1, 0x200 higher)
    {"U1MODE",  0xBF806000, kAliases,   0x00000000, "UxMODE"},
    {"U1STA",   0xBF806010, kAliases,   0x00000110, "UxSTA"},
    {"U1TXREG", 0xBF806020, kNoAliases, 0x00000000, "Word"},
    {"U1RXREG", 0xBF806030, kNoAliases, 0x00000000, "Word"},
    {"U1BRG",   0xBF806040, kAliases,   0x00000000, "Word"},
    {"U2MODE",  0xBF806200, kAliases,   0x00000000, "UxMODE"},
    {"U2STA",   0xBF806210, kAliases,   0x00000110, "UxSTA"},
    {"U2TXREG", 0xBF806220, kNoAliases, 0x00000000, "Word"},
    {"U2RXREG", 0xBF806230, kNoAliases, 0x00000000, "Word"},
    {"U2BRG",   0xBF806240, kAliases,   0x00000000, "Word"},
    // port A; TRISA: the family value is 0x079F, only bits 4:0 exist on 28 pins
    {"ANSELA",  0xBF886000, kAliases,   0x00000003, "ANSELA"},
    {"TRISA",   0xBF886010, kAliases,   0x0000001F, "TRISA"},
    {"PORTA",   0xBF886020, kAliases,   0x00000000, "PORTA"},
    {"LATA",    0xBF886030, kAliases,   0x00000000, "LATA"},
    {"ODCA",    0xBF886040, kAliases,   0x00000000, "ODCA"},
    {"CNPUA",   0xBF886050, kAliases,   0x00000000, "CNPUA"},
    {"CNPDA",   0xBF886060, kAliases,   0x00000000, "CNPDA"},
    {"CNCONA",  0xBF886070, kAliases,   0x00000000, "CNCONx"},
    {"CNENA",   0xBF886080, kAliases,   0x00000000, "CNENA"},
    {"CNSTATA", 0xBF886090, kAliases,   0x00000000, "CNSTATA"},  // address UNVERIFIED (one description)
    // port B
    {"ANSELB",  0xBF886100, kAliases,   0x0000E00F, "ANSELB"},
    {"TRISB",   0xBF886110, kAliases,   0x0000FFFF, "TRISB"},
    {"PORTB",   0xBF886120, kAliases,   0x00000000, "PORTB"},
    {"LATB",    0xBF886130, kAliases,   0x00000000, "LATB"},
    {"ODCB",    0xBF886140, kAliases,   0x00000000, "ODCB"},
    {"CNPUB",   0xBF886150, kAliases,   0x00000000, "CNPUB"},
    {"CNPDB",   0xBF886160, kAliases,   0x00000000, "CNPDB"},
    {"CNCONB",  0xBF886170, kAliases,   0x00000000, "CNCONx"},
    {"CNENB",   0xBF886180, kAliases,   0x00000000, "CNENB"},
    {"CNSTATB", 0xBF886190, kAliases,   0x00000000, "CNSTATB"},  // address UNVERIFIED (one description)
    // peripheral pin select, inputs: code in bits 3:0, reset 0, no alias words
    {"INT1R",    0xBF80FA04, kNoAliases, 0, "Word"},
    {"INT2R",    0xBF80FA08, kNoAliases, 0, "Word"},
    {"INT3R",    0xBF80FA0C, kNoAliases, 0, "Word"},
    {"INT4R",    0xBF80FA10, kNoAliases, 0, "Word"},
    {"T2CKR",    0xBF80FA18, kNoAliases, 0, "Word"},
    {"T3CKR",    0xBF80FA1C, kNoAliases, 0, "Word"},
    {"T4CKR",    0xBF80FA20, kNoAliases, 0, "Word"},
    {"T5CKR",    0xBF80FA24, kNoAliases, 0, "Word"},
    {"IC1R",     0xBF80FA28, kNoAliases, 0, "Word"},
    {"IC2R",     0xBF80FA2C, kNoAliases, 0, "Word"},
    {"IC3R",     0xBF80FA30, kNoAliases, 0, "Word"},
    {"IC4R",     0xBF80FA34, kNoAliases, 0, "Word"},
    {"IC5R",     0xBF80FA38, kNoAliases, 0, "Word"},
    {"OCFAR",    0xBF80FA48, kNoAliases, 0, "Word"},
    {"OCFBR",    0xBF80FA4C, kNoAliases, 0, "Word"},
    {"U1RXR",    0xBF80FA50, kNoAliases, 0, "Word"},
    {"U1CTSR",   0xBF80FA54, kNoAliases, 0, "Word"},
    {"U2RXR",    0xBF80FA58, kNoAliases, 0, "Word"},
    {"U2CTSR",   0xBF80FA5C, kNoAliases, 0, "Word"},
    {"SDI1R",    0xBF80FA84, kNoAliases, 0, "Word"},
    {"SS1R",     0xBF80FA88, kNoAliases, 0, "Word"},
    {"SDI2R",    0xBF80FA90, kNoAliases, 0, "Word"},
    {"SS2R",     0xBF80FA94, kNoAliases, 0, "Word"},
    {"REFCLKIR", 0xBF80FAB8, kNoAliases, 0, "Word"},
    // peripheral pin select, outputs: reset 0 (no connection); RB12 is not remappable
    {"RPA0R",  0xBF80FB00, kNoAliases, 0, "Word"},
    {"RPA1R",  0xBF80FB04, kNoAliases, 0, "Word"},
    {"RPA2R",  0xBF80FB08, kNoAliases, 0, "Word"},
    {"RPA3R",  0xBF80FB0C, kNoAliases, 0, "Word"},
    {"RPA4R",  0xBF80FB10, kNoAliases, 0, "Word"},
    {"RPB0R",  0xBF80FB2C, kNoAliases, 0, "Word"},
    {"RPB1R",  0xBF80FB30, kNoAliases, 0, "Word"},
    {"RPB2R",  0xBF80FB34, kNoAliases, 0, "Word"},
    {"RPB3R",  0xBF80FB38, kNoAliases, 0, "Word"},
    {"RPB4R",  0xBF80FB3C, kNoAliases, 0, "Word"},
    {"RPB5R",  0xBF80FB40, kNoAliases, 0, "Word"},
    {"RPB6R",  0xBF80FB44, kNoAliases, 0, "Word"},
    {"RPB7R",  0xBF80FB48, kNoAliases, 0, "Word"},
    {"RPB8R",  0xBF80FB4C, kNoAliases, 0, "Word"},
    {"RPB9R",  0xBF80FB50, kNoAliases, 0, "Word"},
    {"RPB10R", 0xBF80FB54, kNoAliases, 0, "Word"},
    {"RPB11R", 0xBF80FB58, kNoAliases, 0, "Word"},
    {"RPB13R", 0xBF80FB60, kNoAliases, 0, "Word"},
    {"RPB14R", 0xBF80FB64, kNoAliases, 0, "Word"},
    {"RPB15R", 0xBF80FB68, kNoAliases, 0, "Word"},
    // system control; the reset values of WDTCON, OSCCON, SYSKEY, RCON and RSWRST are
    // not in the data-sheet extract and are 0 in the map. CFGCON reads 1 in bit 1.
    {"WDTCON", 0xBF800000, kAliases,   0x00000000, "WDTCON"},
    {"OSCCON", 0xBF80F000, kAliases,   0x00000000, "OSCCON"},
    {"CFGCON", 0xBF80F200, kNoAliases, 0x0000000B, "CFGCON"},
    {"DEVID",  0xBF80F220, kNoAliases, 0x26610053, "Word"},  // VER = 2: A2 silicon
    {"SYSKEY", 0xBF80F230, kAliases,   0x00000000, "Word"},
    {"RCON",   0xBF80F600, kAliases,   0x00000000, "RCON"},
    {"RSWRST", 0xBF80F610, kAliases,   0x00000000, "RSWRST"},
};
// clang-format on

// ---- fields ---------------------------------------------------------------------------

struct SheetField {
  // Owned strings, unlike the const char* of the constexpr tables, because the interrupt and pin
  // names are put together at run time: "IFS" and "1", or "RB" and "15".
  std::string layout;
  std::string name;
  // Bit position of the field's lowest bit, counted from bit 0 of the register. The tests compare
  // it directly with the lsb of the map and of the accessor.
  unsigned lsb;
  // Number of bits, at least 1. For a row given as hi:lo it is hi - lo + 1, so UxSTA.ADDR at 23:16
  // has width 8.
  unsigned width;
};

// Fields of the peripheral layouts, as the data sheet writes them: bits hi:lo.
struct SheetBits {
  const char* layout;
  const char* name;
  // Highest bit, inclusive. It must not be below lo: both are unsigned, so a swapped pair would
  // wrap around to a huge width instead of going negative. A one-bit field repeats its bit number
  // in both columns.
  unsigned hi;
  unsigned lo;
};

// clang-format off
constexpr SheetBits kSheetBits[] = {
    {"INTCON", "MVEC", 12, 12}, {"INTCON", "TPC", 10, 8}, {"INTCON", "INT4EP", 4, 4},
    {"INTCON", "INT3EP", 3, 3}, {"INTCON", "INT2EP", 2, 2}, {"INTCON", "INT1EP", 1, 1},
    {"INTCON", "INT0EP", 0, 0},
    {"INTSTAT", "SRIPL", 10, 8}, {"INTSTAT", "VEC", 5, 0},

    {"TxCON", "ON", 15, 15}, {"TxCON", "SIDL", 13, 13}, {"TxCON", "TGATE", 7, 7},
    {"TxCON", "TCKPS", 6, 4}, {"TxCON", "T32", 3, 3}, {"TxCON", "TCS", 1, 1},
    {"TyCON", "ON", 15, 15}, {"TyCON", "SIDL", 13, 13}, {"TyCON", "TGATE", 7, 7},
    {"TyCON", "TCKPS", 6, 4}, {"TyCON", "TCS", 1, 1},

    {"ICxCON", "ON", 15, 15}, {"ICxCON", "SIDL", 13, 13}, {"ICxCON", "FEDGE", 9, 9},
    {"ICxCON", "C32", 8, 8}, {"ICxCON", "ICTMR", 7, 7}, {"ICxCON", "ICI", 6, 5},
    {"ICxCON", "ICOV", 4, 4}, {"ICxCON", "ICBNE", 3, 3}, {"ICxCON", "ICM", 2, 0},

    {"OCxCON", "ON", 15, 15}, {"OCxCON", "SIDL", 13, 13}, {"OCxCON", "OC32", 5, 5},
    {"OCxCON", "OCFLT", 4, 4}, {"OCxCON", "OCTSEL", 3, 3}, {"OCxCON", "OCM", 2, 0},

    {"SPIxCON", "FRMEN", 31, 31}, {"SPIxCON", "FRMSYNC", 30, 30}, {"SPIxCON", "FRMPOL", 29, 29},
    {"SPIxCON", "MSSEN", 28, 28}, {"SPIxCON", "FRMSYPW", 27, 27}, {"SPIxCON", "FRMCNT", 26, 24},
    {"SPIxCON", "MCLKSEL", 23, 23}, {"SPIxCON", "SPIFE", 17, 17}, {"SPIxCON", "ENHBUF", 16, 16},
    {"SPIxCON", "ON", 15, 15}, {"SPIxCON", "SIDL", 13, 13}, {"SPIxCON", "DISSDO", 12, 12},
    {"SPIxCON", "MODE32", 11, 11}, {"SPIxCON", "MODE16", 10, 10}, {"SPIxCON", "SMP", 9, 9},
    {"SPIxCON", "CKE", 8, 8}, {"SPIxCON", "SSEN", 7, 7}, {"SPIxCON", "CKP", 6, 6},
    {"SPIxCON", "MSTEN", 5, 5}, {"SPIxCON", "DISSDI", 4, 4}, {"SPIxCON", "STXISEL", 3, 2},
    {"SPIxCON", "SRXISEL", 1, 0},

    {"SPIxCON2", "SPISGNEXT", 15, 15}, {"SPIxCON2", "FRMERREN", 12, 12},
    {"SPIxCON2", "SPIROVEN", 11, 11}, {"SPIxCON2", "SPITUREN", 10, 10},
    {"SPIxCON2", "IGNROV", 9, 9}, {"SPIxCON2", "IGNTUR", 8, 8}, {"SPIxCON2", "AUDEN", 7, 7},
    {"SPIxCON2", "AUDMONO", 3, 3}, {"SPIxCON2", "AUDMOD", 1, 0},

    {"SPIxSTAT", "RXBUFELM", 28, 24}, {"SPIxSTAT", "TXBUFELM", 20, 16},
    {"SPIxSTAT", "FRMERR", 12, 12}, {"SPIxSTAT", "SPIBUSY", 11, 11}, {"SPIxSTAT", "SPITUR", 8, 8},
    {"SPIxSTAT", "SRMT", 7, 7}, {"SPIxSTAT", "SPIROV", 6, 6}, {"SPIxSTAT", "SPIRBE", 5, 5},
    {"SPIxSTAT", "SPITBE", 3, 3}, {"SPIxSTAT", "SPITBF", 1, 1}, {"SPIxSTAT", "SPIRBF", 0, 0},

    {"UxMODE", "ON", 15, 15}, {"UxMODE", "SIDL", 13, 13}, {"UxMODE", "IREN", 12, 12},
    {"UxMODE", "RTSMD", 11, 11}, {"UxMODE", "UEN", 9, 8}, {"UxMODE", "WAKE", 7, 7},
    {"UxMODE", "LPBACK", 6, 6}, {"UxMODE", "ABAUD", 5, 5}, {"UxMODE", "RXINV", 4, 4},
    {"UxMODE", "BRGH", 3, 3}, {"UxMODE", "PDSEL", 2, 1}, {"UxMODE", "STSEL", 0, 0},

    {"UxSTA", "ADM_EN", 24, 24}, {"UxSTA", "ADDR", 23, 16}, {"UxSTA", "UTXISEL", 15, 14},
    {"UxSTA", "UTXINV", 13, 13}, {"UxSTA", "URXEN", 12, 12}, {"UxSTA", "UTXBRK", 11, 11},
    {"UxSTA", "UTXEN", 10, 10}, {"UxSTA", "UTXBF", 9, 9}, {"UxSTA", "TRMT", 8, 8},
    {"UxSTA", "URXISEL", 7, 6}, {"UxSTA", "ADDEN", 5, 5}, {"UxSTA", "RIDLE", 4, 4},
    {"UxSTA", "PERR", 3, 3}, {"UxSTA", "FERR", 2, 2}, {"UxSTA", "OERR", 1, 1},
    {"UxSTA", "URXDA", 0, 0},

    {"CNCONx", "ON", 15, 15}, {"CNCONx", "SIDL", 13, 13},

    {"CFGCON", "IOLOCK", 13, 13}, {"CFGCON", "PMDLOCK", 12, 12}, {"CFGCON", "JTAGEN", 3, 3},
    {"CFGCON", "TDOEN", 0, 0},
    {"RCON", "EXTR", 7, 7}, {"RCON", "SWR", 6, 6},
    {"RSWRST", "SWRST", 0, 0},
    {"WDTCON", "ON", 15, 15}, {"WDTCON", "SWDTPS", 6, 2}, {"WDTCON", "WDTWINEN", 1, 1},
    {"WDTCON", "WDTCLR", 0, 0},

    {"OSCCON", "PLLODIV", 29, 27}, {"OSCCON", "FRCDIV", 26, 24}, {"OSCCON", "SOSCRDY", 22, 22},
    {"OSCCON", "PBDIVRDY", 21, 21}, {"OSCCON", "PBDIV", 20, 19}, {"OSCCON", "PLLMULT", 18, 16},
    {"OSCCON", "COSC", 14, 12}, {"OSCCON", "NOSC", 10, 8}, {"OSCCON", "CLKLOCK", 7, 7},
    {"OSCCON", "ULOCK", 6, 6}, {"OSCCON", "SLOCK", 5, 5}, {"OSCCON", "SLPEN", 4, 4},
    {"OSCCON", "CF", 3, 3}, {"OSCCON", "UFRCEN", 2, 2}, {"OSCCON", "SOSCEN", 1, 1},
    {"OSCCON", "OSWEN", 0, 0},
};
// clang-format on

// Per-pin registers: bit n is pin n. The 28-pin part has RA0-RA4 and RB0-RB15. The bit
// names (TRISAn, RAn, LATAn, ODCAn, CNPUAn, CNPDAn, CNIEAn, CNSTATAn) are the data
// sheet's register drawings. ANSEL bits exist for the analog pins only: AN0-AN1 on
// RA0-RA1, AN2-AN5 on RB0-RB3, AN12-AN9 on RB12-RB15. RB12 (AN12, MX1xx only) has its
// ANSB12 bit although the ANSELB reset value the data sheet gives, 0xE00F, shows it 0.
struct PinRegister {
  const char* layout;
  // The pin number is appended in decimal to form the field name, so "RB" yields RB0 to RB15. The
  // prefix can differ from the layout name: the bits of CNENA are CNIEA0 to CNIEA4.
  const char* bit_prefix;
  uint32_t pins;  // one bit per implemented pin
};

// Bits 0 to 4 set, which gives each port A register that uses this mask five one-bit fields. The
// ANSELA row has its own, smaller mask.
constexpr uint32_t kPortAPins = 0x001F;
constexpr uint32_t kPortBPins = 0xFFFF;

// Each row expands in SheetFields to one field per set bit of its mask. The ANSELB mask 0xF00F
// therefore gives eight fields, ANSB0 to ANSB3 and ANSB12 to ANSB15, with nothing for the pins
// between them.
constexpr PinRegister kPinRegisters[] = {
    {"ANSELA", "ANSA", 0x0003},       {"ANSELB", "ANSB", 0xF00F},
    {"TRISA", "TRISA", kPortAPins},   {"TRISB", "TRISB", kPortBPins},
    {"PORTA", "RA", kPortAPins},      {"PORTB", "RB", kPortBPins},
    {"LATA", "LATA", kPortAPins},     {"LATB", "LATB", kPortBPins},
    {"ODCA", "ODCA", kPortAPins},     {"ODCB", "ODCB", kPortBPins},
    {"CNPUA", "CNPUA", kPortAPins},   {"CNPUB", "CNPUB", kPortBPins},
    {"CNPDA", "CNPDA", kPortAPins},   {"CNPDB", "CNPDB", kPortBPins},
    {"CNENA", "CNIEA", kPortAPins},   {"CNENB", "CNIEB", kPortBPins},
    {"CNSTATA", "CNSTATA", kPortAPins}, {"CNSTATB", "CNSTATB", kPortBPins},
};

// ---- interrupt sources ----------------------------------------------------------------
// IRQ n: flag and enable at IFS(n / 32) / IEC(n / 32) bit n % 32. Vector v: priority at
// IPC(v / 4) bits 8 (v % 4) + 4 : 8 (v % 4) + 2, sub-priority at 8 (v % 4) + 1 : 8 (v % 4).

struct SheetSource {
  // Stem of the flag and enable names: "T3" becomes T3IF in an IFS register and T3IE in an IEC
  // register.
  const char* name;
  unsigned irq;
  // Used for checking the table itself, not for deriving fields: the flag and enable positions
  // come from irq, and the priority fields come from kVectors.
  unsigned vector;
  // Rows for absent sources stay in the table so that the IRQ numbering has no holes, and so that
  // a test can check that their fields are missing from the map.
  bool on_this_device;
};

// Vectors need a table of their own because several sources can share one. SPI1E, SPI1RX and
// SPI1TX have separate flags but a single priority, whose fields are called SPI1IP and SPI1IS
// after the vector.
struct SheetVector {
  unsigned vector;
  const char* name;  // the name of its IPC fields
  // Independent of the flags of the sources: vector 34 is present because CNA and CNB use it,
  // although CNC, on the same vector, is absent.
  bool on_this_device;
};

// These two also serve as the argument of InterruptFields, where they choose which half of the
// tables is turned into fields.
constexpr bool kPresent = true;
constexpr bool kAbsent = false;  // USB (MX2xx only), port C (36/44 pins only)

// clang-format off
constexpr SheetSource kSources[] = {
    {"CT", 0, 0, kPresent},      {"CS0", 1, 1, kPresent},     {"CS1", 2, 2, kPresent},
    {"INT0", 3, 3, kPresent},    {"T1", 4, 4, kPresent},      {"IC1E", 5, 5, kPresent},
    {"IC1", 6, 5, kPresent},     {"OC1", 7, 6, kPresent},     {"INT1", 8, 7, kPresent},
    {"T2", 9, 8, kPresent},      {"IC2E", 10, 9, kPresent},   {"IC2", 11, 9, kPresent},
    {"OC2", 12, 10, kPresent},   {"INT2", 13, 11, kPresent},  {"T3", 14, 12, kPresent},
    {"IC3E", 15, 13, kPresent},  {"IC3", 16, 13, kPresent},   {"OC3", 17, 14, kPresent},
    {"INT3", 18, 15, kPresent},  {"T4", 19, 16, kPresent},    {"IC4E", 20, 17, kPresent},
    {"IC4", 21, 17, kPresent},   {"OC4", 22, 18, kPresent},   {"INT4", 23, 19, kPresent},
    {"T5", 24, 20, kPresent},    {"IC5E", 25, 21, kPresent},  {"IC5", 26, 21, kPresent},
    {"OC5", 27, 22, kPresent},   {"AD1", 28, 23, kPresent},   {"FSCM", 29, 24, kPresent},
    {"RTCC", 30, 25, kPresent},  {"FCE", 31, 26, kPresent},   {"CMP1", 32, 27, kPresent},
    {"CMP2", 33, 28, kPresent},  {"CMP3", 34, 29, kPresent},  {"USB", 35, 30, kAbsent},
    {"SPI1E", 36, 31, kPresent}, {"SPI1RX", 37, 31, kPresent}, {"SPI1TX", 38, 31, kPresent},
    {"U1E", 39, 32, kPresent},   {"U1RX", 40, 32, kPresent},  {"U1TX", 41, 32, kPresent},
    {"I2C1B", 42, 33, kPresent}, {"I2C1S", 43, 33, kPresent}, {"I2C1M", 44, 33, kPresent},
    {"CNA", 45, 34, kPresent},   {"CNB", 46, 34, kPresent},   {"CNC", 47, 34, kAbsent},
    {"PMP", 48, 35, kPresent},   {"PMPE", 49, 35, kPresent},  {"SPI2E", 50, 36, kPresent},
    {"SPI2RX", 51, 36, kPresent}, {"SPI2TX", 52, 36, kPresent}, {"U2E", 53, 37, kPresent},
    {"U2RX", 54, 37, kPresent},  {"U2TX", 55, 37, kPresent},  {"I2C2B", 56, 38, kPresent},
    {"I2C2S", 57, 38, kPresent}, {"I2C2M", 58, 38, kPresent}, {"CTMU", 59, 39, kPresent},
    {"DMA0", 60, 40, kPresent},  {"DMA1", 61, 41, kPresent},  {"DMA2", 62, 42, kPresent},
    {"DMA3", 63, 43, kPresent},
};

// Names differ from the source names where a vector is shared: 33 is I2C1 here, while its sources
// are I2C1B, I2C1S and I2C1M. The number is stored in the row rather than taken from its place, so
// the first test checks it for gaps and repeats.
constexpr SheetVector kVectors[] = {
    {0, "CT", kPresent},    {1, "CS0", kPresent},   {2, "CS1", kPresent},   {3, "INT0", kPresent},
    {4, "T1", kPresent},    {5, "IC1", kPresent},   {6, "OC1", kPresent},   {7, "INT1", kPresent},
    {8, "T2", kPresent},    {9, "IC2", kPresent},   {10, "OC2", kPresent},  {11, "INT2", kPresent},
    {12, "T3", kPresent},   {13, "IC3", kPresent},  {14, "OC3", kPresent},  {15, "INT3", kPresent},
    {16, "T4", kPresent},   {17, "IC4", kPresent},  {18, "OC4", kPresent},  {19, "INT4", kPresent},
    {20, "T5", kPresent},   {21, "IC5", kPresent},  {22, "OC5", kPresent},  {23, "AD1", kPresent},
    {24, "FSCM", kPresent}, {25, "RTCC", kPresent}, {26, "FCE", kPresent},  {27, "CMP1", kPresent},
    {28, "CMP2", kPresent}, {29, "CMP3", kPresent}, {30, "USB", kAbsent},   {31, "SPI1", kPresent},
    {32, "U1", kPresent},   {33, "I2C1", kPresent}, {34, "CN", kPresent},   {35, "PMP", kPresent},
    {36, "SPI2", kPresent}, {37, "U2", kPresent},   {38, "I2C2", kPresent}, {39, "CTMU", kPresent},
    {40, "DMA0", kPresent}, {41, "DMA1", kPresent}, {42, "DMA2", kPresent}, {43, "DMA3", kPresent},
};
// clang-format on

constexpr unsigned kIrqCount = 64;
// Number of vectors including the absent USB one. Numbering starts at 0, so the highest vector is
// 43.
constexpr unsigned kVectorCount = 44;

// Builds the IFS, IEC and IPC fields of the sources and vectors whose flag equals the argument.
// Each source gives two one-bit fields, and each vector a 3-bit priority and a 2-bit sub-priority.
// With kAbsent the result is six fields: flag and enable for USB and for CNC, plus USBIP and
// USBIS.
std::vector<SheetField> InterruptFields(bool on_this_device) {
  std::vector<SheetField> fields;
  for (const SheetSource& source : kSources) {
    if (source.on_this_device != on_this_device) continue;
    // Each flag register holds 32 IRQs. SPI1RX is IRQ 37, so 37 / 32 = 1 selects IFS1 and IEC1,
    // and 37 % 32 = 5 is the bit in both.
    const std::string word = std::to_string(source.irq / 32);
    fields.push_back({"IFS" + word, std::string(source.name) + "IF", source.irq % 32, 1});
    fields.push_back({"IEC" + word, std::string(source.name) + "IE", source.irq % 32, 1});
  }
  for (const SheetVector& vector : kVectors) {
    if (vector.on_this_device != on_this_device) continue;
    // Four vectors share a priority register: IC3 is vector 13, and 13 / 4 = 3 places it in IPC3.
    const std::string ipc = "IPC" + std::to_string(vector.vector / 4);
    // Each vector owns one byte of its IPC register. For vector 13 the slot starts at 8 * (13 % 4)
    // = 8, which puts IC3IS at bits 9:8 and IC3IP at bits 12:10.
    const unsigned slot = 8 * (vector.vector % 4);
    fields.push_back({ipc, std::string(vector.name) + "IP", slot + 2, 3});
    fields.push_back({ipc, std::string(vector.name) + "IS", slot, 2});
  }
  return fields;
}

// Joins the three descriptions, bit ranges, per-pin masks and interrupt numbers, into one flat
// list of expected fields for this device. It does not remove repeats. The test that compares the
// fields in both directions reports them when it fills its map.
std::vector<SheetField> SheetFields() {
  std::vector<SheetField> fields;
  for (const SheetBits& bits : kSheetBits) {
    // Turns the inclusive hi:lo notation into position and width: INTCON.TPC at 10:8 becomes lsb 8
    // and width 10 - 8 + 1 = 3.
    fields.push_back({bits.layout, bits.name, bits.lo, bits.hi - bits.lo + 1});
  }
  for (const PinRegister& reg : kPinRegisters) {
    // Goes through all 32 bit positions, not just the 16 a port has, so a stray high bit in a mask
    // would yield a field that the map lacks and make a test fail.
    for (unsigned pin = 0; pin < 32; ++pin) {
      // The shift binds tighter than the &, so this tests bit number pin of the mask. The same
      // number then becomes both the suffix of the name and the field's position.
      if ((reg.pins >> pin & 1u) != 0) {
        fields.push_back({reg.layout, reg.bit_prefix + std::to_string(pin), pin, 1});
      }
    }
  }
  // The returned vector lives until the loop ends, so its strings can be moved out instead of
  // copied. Absent sources are left out here, which makes any map entry for them count as unknown.
  for (SheetField& field : InterruptFields(kPresent)) fields.push_back(std::move(field));
  return fields;
}

using FieldKey = std::pair<std::string, std::string>;  // layout, field

// Text for failure messages, such as "IFS0.T3IF".
std::string Describe(const FieldKey& key) { return key.first + "." + key.second; }

// ---- the map's accessors, enumerated from the same lists ------------------------------

struct RegisterAccessor {
  const char* name;
  // Taken from the plain register object, for example pic32::T3CON.
  uint32_t address;
  // Taken from the separate bits object, for example pic32::T3CONbits. It is recorded on its own
  // because field writes go through that object, and a wrong address there would not show in the
  // plain one.
  uint32_t bits_address;
  bool has_aliases;
  // Addresses of the three alias objects, or 0 for a register without aliases. The test reads them
  // only after it has seen that the sheet lists aliases.
  uint32_t clr, set, inv;
};

// Chosen by pasting the alias column of the register list onto TEST_ALIASES_. It fills the last
// four members of RegisterAccessor in order and leaves the name unused, so the build does not
// depend on CLR, SET or INV objects for such a register.
#define TEST_ALIASES_kNone(name) false, 0u, 0u, 0u
// Counterpart for registers with aliases. It names the three alias objects, so the build fails if
// registers.h does not declare one of them.
#define TEST_ALIASES_kClrSetInv(name) \
  true, pic32::name##CLR.address(), pic32::name##SET.address(), pic32::name##INV.address()
// Makes one array element from one row of the register list, with the trailing comma as separator.
// The reset and layout columns have to be accepted but are not used, since the accessors are
// checked for addresses alone.
#define TEST_REGISTER_ACCESSOR(name, kseg1, aliases, reset, layout) \
  RegisterAccessor{#name, pic32::name.address(), pic32::name##bits.address(), TEST_ALIASES_##aliases(name)},
// Expanding the list here ties it to registers.h at compile time: a listed register without its
// plain or bits object does not compile, and constexpr requires each address to be a constant.
constexpr RegisterAccessor kRegisterAccessors[] = {PIC32_SFR_LIST(TEST_REGISTER_ACCESSOR)};
#undef TEST_REGISTER_ACCESSOR
#undef TEST_ALIASES_kClrSetInv
#undef TEST_ALIASES_kNone

// One field as the types in registers.h describe it, kept apart from pic32::kFieldInfo so that the
// two views of the map can each be compared with the sheet.
struct FieldAccessor {
  const char* layout;
  const char* name;
  unsigned lsb;
  unsigned width;
  // Result of the field type's own mask(), stored beside lsb and width because the test recomputes
  // it from the sheet instead of trusting that the three agree.
  uint32_t mask;
};

// Reads position, width and mask from the type of the member through decltype, so no register
// object is needed and the bus is not touched. The # operators keep the layout and field names as
// text for the lookup.
#define TEST_FIELD_ACCESSOR(layout, name, lsb, width)                                         \
  FieldAccessor{#layout, #name, decltype(pic32::layout##bits_t::name)::kLsb,                  \
                decltype(pic32::layout##bits_t::name)::kWidth, decltype(pic32::layout##bits_t::name)::mask()},
// Pastes the layout name to reach that layout's own field list and hands the name on as an extra
// argument, so each generated row knows which layout it belongs to.
#define TEST_LAYOUT_ACCESSORS(layout) PIC32_LAYOUT_##layout(TEST_FIELD_ACCESSOR, layout)
// Holds one row per field of a layout, not per register: the OCxCON fields occur once although
// five registers use them. That is why the row count can be compared with the sheet's field list.
constexpr FieldAccessor kFieldAccessors[] = {PIC32_LAYOUTS(TEST_LAYOUT_ACCESSORS)};
#undef TEST_LAYOUT_ACCESSORS
#undef TEST_FIELD_ACCESSOR

// Linear search by exact name. Because name is a std::string, == compares characters and not
// pointers. The result points into the static table and stays valid, or is nullptr when no row
// matches, which callers must check before using it.
const SheetRegister* FindSheetRegister(const std::string& name) {
  for (const SheetRegister& reg : kSheetRegisters) {
    if (name == reg.name) return &reg;
  }
  return nullptr;
}

// Works out the expected mask without calling the register layer. Width 32 needs its own branch
// because shifting a 32-bit value by 32 is undefined. For lsb 10 and width 3 the value mask is 7
// and the result 0x1C00. The lsb must be below 32.
uint32_t MaskOf(unsigned lsb, unsigned width) {
  const uint32_t value_mask = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
  return value_mask << lsb;
}

// ---- tests ----------------------------------------------------------------------------

// The interrupt table is what the expected IFS/IEC/IPC fields are derived from, so it
// must itself be whole: every IRQ and vector once, each source on a listed vector, and
// vectors in IRQ order (the data sheet numbers both the same way).
TEST(RegisterMap, InterruptTableCoversEveryIrqAndVectorOnce) {
  std::set<unsigned> irqs;
  std::set<unsigned> vectors;
  // insert reports false in second when the number is already in the set, so a repeated vector
  // fails under the name of the later row.
  for (const SheetVector& vector : kVectors) EXPECT_TRUE(vectors.insert(vector.vector).second) << vector.name;
  // Starting at 0 lets the first source, on vector 0, pass the order check.
  unsigned previous_vector = 0;
  for (const SheetSource& source : kSources) {
    EXPECT_TRUE(irqs.insert(source.irq).second) << source.name;
    EXPECT_EQ(vectors.count(source.vector), 1u) << source.name;
    // Equal is allowed because neighbouring sources may share a vector, as IC1E and IC1 both use
    // 5. A drop to a lower number would point to a mistyped row.
    EXPECT_GE(source.vector, previous_vector) << source.name;
    previous_vector = source.vector;
  }
  EXPECT_EQ(irqs.size(), kIrqCount);
  // Together with the size this proves that there are no gaps: 64 different unsigned numbers with
  // 63 as the largest can only be 0 to 63. The vector checks below use the same argument with 44
  // and 43.
  EXPECT_EQ(*irqs.rbegin(), kIrqCount - 1);
  EXPECT_EQ(vectors.size(), kVectorCount);
  EXPECT_EQ(*vectors.rbegin(), kVectorCount - 1);
}

// Runs from the map to the sheet, so it finds wrong values and registers the sheet does not list.
// A register that the map lacks is not seen here; the next test looks for those.
TEST(RegisterMap, EveryRegisterMatchesTheDataSheet) {
  for (const pic32::SfrInfo& info : pic32::kSfrInfo) {
    SCOPED_TRACE(info.name);
    const SheetRegister* sheet = FindSheetRegister(info.name);
    // Must be an ASSERT, since the lines below dereference sheet. It leaves the whole test, so
    // registers after an unknown one are not checked in that run.
    ASSERT_NE(sheet, nullptr) << "register not in the data-sheet table";
    EXPECT_EQ(info.address, sheet->address);
    EXPECT_EQ(info.aliases == pic32::Aliases::kClrSetInv, sheet->clr_set_inv);
    EXPECT_EQ(info.reset, sheet->reset);
    // Both sides are C strings, so a plain EXPECT_EQ would compare their addresses instead of
    // their text.
    EXPECT_STREQ(info.layout, sheet->layout);
  }
}

TEST(RegisterMap, EveryDataSheetRegisterIsInTheMapOnce) {
  for (const SheetRegister& sheet : kSheetRegisters) {
    int found = 0;
    // Converting one side to std::string makes this a text comparison. Counting instead of
    // stopping at the first hit is what exposes a register that the map lists twice.
    for (const pic32::SfrInfo& info : pic32::kSfrInfo) found += sheet.name == std::string(info.name) ? 1 : 0;
    EXPECT_EQ(found, 1) << sheet.name;
    // Checks the lookup function as well as the table it is meant to search.
    EXPECT_NE(pic32::FindSfr(sheet.name), nullptr) << sheet.name;
  }
  // Negative lookups: an unknown name has to give nullptr and not a neighbour. In the sheet RPB12R
  // would fall at 0xBF80FB5C, the gap between RPB11R and RPB13R.
  EXPECT_EQ(pic32::FindSfr("RPB12R"), nullptr);  // RB12 is not remappable
  EXPECT_EQ(pic32::FindSfr("TRISC"), nullptr);   // no port C on 28 pins
}

// No register or alias word may overlap another, aliased registers sit on 16-byte
// boundaries, and everything lies in the SFR window.
TEST(RegisterMap, RegistersAndAliasWordsDoNotOverlap) {
  // Owner of each word address claimed so far, kept by name so that a collision can report both
  // parties.
  std::map<uint32_t, std::string> words;
  auto claim = [&words](uint32_t address, const std::string& what) {
    // emplace leaves an existing entry alone, so after a collision the iterator still refers to
    // the first owner, and the message can name it beside the newcomer.
    const auto [it, inserted] = words.emplace(address, what);
    EXPECT_TRUE(inserted) << what << " and " << it->second << " share 0x" << std::hex << address;
  };
  for (const pic32::SfrInfo& info : pic32::kSfrInfo) {
    EXPECT_GE(info.address, 0xBF800000u) << info.name;
    // 0xBF8FFFFC is the last aligned word of the window, so the bound is inclusive.
    EXPECT_LE(info.address, 0xBF8FFFFCu) << info.name;
    EXPECT_EQ(info.address % 4, 0u) << info.name;
    claim(info.address, info.name);
    // Alias words are claimed only where they exist. The pin select registers are packed 4 bytes
    // apart, so marking INT1R at 0xBF80FA04 as aliased would put INT1RCLR on top of INT2R at
    // 0xBF80FA08.
    if (info.aliases == pic32::Aliases::kClrSetInv) {
      EXPECT_EQ(info.address % 16, 0u) << info.name;
      claim(info.address + 0x4, std::string(info.name) + "CLR");
      claim(info.address + 0x8, std::string(info.name) + "SET");
      claim(info.address + 0xC, std::string(info.name) + "INV");
    }
  }
}

TEST(RegisterMap, EveryFieldMatchesTheDataSheetAndBackAgain) {
  // Expected position and width, as {lsb, width}, keyed by layout and field name. The layout has
  // to be part of the key because names such as ON and SIDL recur in many layouts.
  std::map<FieldKey, std::pair<unsigned, unsigned>> sheet;
  for (const SheetField& field : SheetFields()) {
    // A repeated key would otherwise be dropped silently and the second row's values would go
    // unchecked, so the insertion result is tested.
    const bool inserted = sheet.emplace(FieldKey{field.layout, field.name}, std::pair{field.lsb, field.width}).second;
    EXPECT_TRUE(inserted) << "table lists " << field.layout << "." << field.name << " twice";
  }

  // Collects the fields seen in the map, first to catch repeats and then to answer the reverse
  // question of which sheet fields are missing.
  std::set<FieldKey> in_map;
  for (const pic32::FieldInfo& info : pic32::kFieldInfo) {
    const FieldKey key{info.layout, info.name};
    SCOPED_TRACE(Describe(key));
    EXPECT_TRUE(in_map.insert(key).second) << "field listed twice";
    const auto it = sheet.find(key);
    // Guards the dereference of the iterator below. As a fatal failure it also skips the reverse
    // check, so fields missing from the map may not be reported until unknown ones are dealt with.
    ASSERT_NE(it, sheet.end()) << "field not in the data-sheet table";
    EXPECT_EQ(info.lsb, it->second.first);
    EXPECT_EQ(info.width, it->second.second);
  }
  for (const auto& [key, bits] : sheet) EXPECT_EQ(in_map.count(key), 1u) << Describe(key) << " missing from the map";

  // Sources and vectors this package does not have are not in the map at all.
  for (const SheetField& absent : InterruptFields(kAbsent)) {
    // Looks for the names that the absent rows would have produced: USBIF and USBIE at bit 3 and
    // CNCIF and CNCIE at bit 15 of IFS1 and IEC1, and USBIP and USBIS in IPC7.
    EXPECT_EQ(in_map.count({absent.layout, absent.name}), 0u) << absent.layout << "." << absent.name;
  }
}

// Every layout the registers name exists, and every layout is used by some register.
TEST(RegisterMap, LayoutsAndRegistersReferToEachOther) {
  // Layout names that own at least one field. A set is enough, since the question is whether a
  // layout exists and not how many fields it has.
  std::set<std::string> layouts_with_fields;
  for (const pic32::FieldInfo& info : pic32::kFieldInfo) layouts_with_fields.insert(info.layout);
  std::set<std::string> used;
  for (const pic32::SfrInfo& info : pic32::kSfrInfo) {
    used.insert(info.layout);
    // "Word" has no field entries, so it is exempt here. A different name without fields would
    // mean a misspelt layout or one whose fields were left out.
    if (std::string(info.layout) != "Word") {
      EXPECT_EQ(layouts_with_fields.count(info.layout), 1u) << info.name;
    }
  }
  // Reverse direction: a layout with fields that no register refers to would be dead weight or a
  // sign of a wrong layout name in the register list.
  for (const std::string& layout : layouts_with_fields) EXPECT_EQ(used.count(layout), 1u) << layout << " unused";
}

// The accessors of registers.h carry the same addresses and field positions.
TEST(RegisterMap, RegisterAccessorsAgreeWithTheDataSheet) {
  // The loop below sees only accessors that exist, so the equal count is what reveals a sheet
  // register without one. It also fails if a row is repeated in the sheet, which FindSheetRegister
  // would hide by returning the first match.
  EXPECT_EQ(std::size(kRegisterAccessors), std::size(kSheetRegisters));
  for (const RegisterAccessor& accessor : kRegisterAccessors) {
    SCOPED_TRACE(accessor.name);
    const SheetRegister* sheet = FindSheetRegister(accessor.name);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(accessor.address, sheet->address);
    EXPECT_EQ(accessor.bits_address, sheet->address);
    EXPECT_EQ(accessor.has_aliases, sheet->clr_set_inv);
    // Without this guard the zeros stored for registers without aliases would be compared with
    // real addresses and fail.
    if (sheet->clr_set_inv) {
      EXPECT_EQ(accessor.clr, sheet->address + 0x4);
      EXPECT_EQ(accessor.set, sheet->address + 0x8);
      EXPECT_EQ(accessor.inv, sheet->address + 0xC);
    }
  }
  // A few spelled out, as firmware writes them.
  EXPECT_EQ(pic32::T3CON.address(), 0xBF800A00u);
  // Relative to the base register on purpose, while the neighbouring checks use absolute addresses
  // typed by hand.
  EXPECT_EQ(pic32::IFS0CLR.address(), pic32::IFS0.address() + 4);
  EXPECT_EQ(pic32::LATBINV.address(), 0xBF88613Cu);
  EXPECT_EQ(pic32::U1RXR.address(), 0xBF80FA50u);
}

TEST(RegisterMap, FieldAccessorsAgreeWithTheDataSheet) {
  std::map<FieldKey, std::pair<unsigned, unsigned>> sheet;
  for (const SheetField& field : SheetFields()) {
    // The insertion result is ignored here because the two-way field test above already reports
    // repeated rows.
    sheet.emplace(FieldKey{field.layout, field.name}, std::pair{field.lsb, field.width});
  }
  // sheet.size() counts distinct fields. A field missing from the accessor lists has no row to
  // fail in the loop, so the difference in number is what shows it.
  EXPECT_EQ(std::size(kFieldAccessors), sheet.size());
  for (const FieldAccessor& accessor : kFieldAccessors) {
    const FieldKey key{accessor.layout, accessor.name};
    SCOPED_TRACE(Describe(key));
    const auto it = sheet.find(key);
    ASSERT_NE(it, sheet.end());
    EXPECT_EQ(accessor.lsb, it->second.first);
    EXPECT_EQ(accessor.width, it->second.second);
    // Compares with a mask computed from the sheet's position and width, so a fault in mask()
    // shows even when kLsb and kWidth are right.
    EXPECT_EQ(accessor.mask, MaskOf(it->second.first, it->second.second));
  }
  // A few spelled out, as firmware writes them.
  EXPECT_EQ(decltype(pic32::IPC3bits.IC3IP)::kLsb, 10u);
  EXPECT_EQ(decltype(pic32::IPC3bits.IC3IP)::kWidth, 3u);
  // IRQ 37 is bit 37 - 32 = 5 of the second flag register. The next line does the same for IRQ 38
  // and bit 6, both independent of the tables above.
  EXPECT_EQ(pic32::IFS1bits.SPI1RXIF.mask(), 1u << 5);
  EXPECT_EQ(pic32::IFS1bits.SPI1TXIF.mask(), 1u << 6);
  EXPECT_EQ(pic32::SPI1CONbits.MCLKSEL.mask(), 1u << 23);
}

}  // namespace
