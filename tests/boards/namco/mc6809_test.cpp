// The System 1 MC6809 interpreter against hand-assembled programs: registers, flags, cycles and every bus
// access of one step, then reset, faults, the undefined-byte census, interrupts and waits.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/boards/namco/mc6809_harness.h"

namespace {

// One row is one instruction: the machine before it, the machine after it, and everything it did
// on the bus in between.
struct step_case {
    const char* name;
    std::vector<uint8_t> program;  // placed at before.pc
    mc6809_registers before;
    // Bytes for operands, pointers, stacked registers and vectors. Memory that is not listed reads
    // as zero.
    std::vector<std::pair<uint16_t, uint8_t>> data;
    mc6809_registers after;
    // The whole cost of the step, since each case starts with a counter at zero.
    uint32_t cycles;
    // The accesses in bus order, in the format of log_text without cycles. The order matters: a
    // JSR row fails if the high byte of the return address is pushed first.
    const char* log;
};

//                              pc      d       x       y       u       s       dp    cc
constexpr mc6809_registers base{0x4000, 0x1234, 0x2000, 0x3000, 0x5000, 0x6000, 0x20, 0x00};

// Takes the record by value, so base itself stays as it is and rows can derive from it at compile
// time.
constexpr mc6809_registers with(mc6809_registers r, uint16_t pc, uint16_t d, uint8_t cc)
{
    r.pc = pc;
    r.d = d;
    r.cc = cc;
    return r;
}

// Only pc, d and cc differ from `base` unless a case spells its registers out.
const step_case cases[] = {
    // Loads through every addressing mode.
    {"LDA #$80", {0x86, 0x80}, base, {}, with(base, 0x4002, 0x8034, 0x08), 2, "F4000:86 F4001:80"},
    {"LDA <$10", {0x96, 0x10}, base, {{0x2010, 0x00}}, with(base, 0x4002, 0x0034, 0x04), 4,
     "F4000:96 F4001:10 R2010:00"},
    {"LDA $1234", {0xB6, 0x12, 0x34}, base, {{0x1234, 0xC0}}, with(base, 0x4003, 0xC034, 0x08), 5,
     "F4000:B6 F4001:12 F4002:34 R1234:C0"},
    {"LDA ,X", {0xA6, 0x84}, base, {{0x2000, 0x7F}}, with(base, 0x4002, 0x7F34, 0x00), 4,
     "F4000:A6 F4001:84 R2000:7F"},
    {"LDA 5,Y", {0xA6, 0x25}, base, {{0x3005, 0x01}}, with(base, 0x4002, 0x0134, 0x00), 5,
     "F4000:A6 F4001:25 R3005:01"},
    {"LDA -16,U", {0xA6, 0x50}, base, {{0x4FF0, 0x02}}, with(base, 0x4002, 0x0234, 0x00), 5,
     "F4000:A6 F4001:50 R4FF0:02"},
    {"LDA ,X+", {0xA6, 0x80}, base, {{0x2000, 0x03}}, {0x4002, 0x0334, 0x2001, 0x3000, 0x5000, 0x6000, 0x20, 0},
     6, "F4000:A6 F4001:80 R2000:03"},
    {"LDA ,Y++", {0xA6, 0xA1}, base, {{0x3000, 0x04}}, {0x4002, 0x0434, 0x2000, 0x3002, 0x5000, 0x6000, 0x20, 0},
     7, "F4000:A6 F4001:A1 R3000:04"},
    {"LDA ,-U", {0xA6, 0xC2}, base, {{0x4FFF, 0x05}}, {0x4002, 0x0534, 0x2000, 0x3000, 0x4FFF, 0x6000, 0x20, 0},
     6, "F4000:A6 F4001:C2 R4FFF:05"},
    {"LDA ,--S", {0xA6, 0xE3}, base, {{0x5FFE, 0x06}}, {0x4002, 0x0634, 0x2000, 0x3000, 0x5000, 0x5FFE, 0x20, 0},
     7, "F4000:A6 F4001:E3 R5FFE:06"},
    {"LDA B,X with B negative", {0xA6, 0x85}, with(base, 0x4000, 0x12F0, 0), {{0x1FF0, 0x07}},
     with(base, 0x4002, 0x07F0, 0x00), 5, "F4000:A6 F4001:85 R1FF0:07"},
    {"LDA A,Y", {0xA6, 0xA6}, base, {{0x3012, 0x08}}, with(base, 0x4002, 0x0834, 0x00), 5,
     "F4000:A6 F4001:A6 R3012:08"},
    {"LDA -128,X", {0xA6, 0x88, 0x80}, base, {{0x1F80, 0x09}}, with(base, 0x4003, 0x0934, 0x00), 5,
     "F4000:A6 F4001:88 F4002:80 R1F80:09"},
    {"LDA $1000,X", {0xA6, 0x89, 0x10, 0x00}, base, {{0x3000, 0x0A}}, with(base, 0x4004, 0x0A34, 0x00), 8,
     "F4000:A6 F4001:89 F4002:10 F4003:00 R3000:0A"},
    {"LDA D,S", {0xA6, 0xEB}, base, {{0x7234, 0x0B}}, with(base, 0x4002, 0x0B34, 0x00), 8,
     "F4000:A6 F4001:EB R7234:0B"},
    {"LDA $10,PCR counts from past the offset", {0xA6, 0x8C, 0x10}, base, {{0x4013, 0x0C}},
     with(base, 0x4003, 0x0C34, 0x00), 5, "F4000:A6 F4001:8C F4002:10 R4013:0C"},
    {"LDA -2,PCR reads its own offset as data", {0xA6, 0x8D, 0xFF, 0xFE}, base, {},
     with(base, 0x4004, 0xFF34, 0x08), 9, "F4000:A6 F4001:8D F4002:FF F4003:FE R4002:FF"},
    {"LDA [,X]", {0xA6, 0x94}, base, {{0x2000, 0x12}, {0x2001, 0x80}, {0x1280, 0x0D}},
     with(base, 0x4002, 0x0D34, 0x00), 7, "F4000:A6 F4001:94 R2000:12 R2001:80 R1280:0D"},
    {"LDA [,X++]", {0xA6, 0x91}, base, {{0x2000, 0x12}, {0x2001, 0x80}, {0x1280, 0x0D}},
     {0x4002, 0x0D34, 0x2002, 0x3000, 0x5000, 0x6000, 0x20, 0}, 10, "F4000:A6 F4001:91 R2000:12 R2001:80 R1280:0D"},
    {"LDA [$10,X]", {0xA6, 0x98, 0x10}, base, {{0x2010, 0x15}, {0x2011, 0x00}, {0x1500, 0x0E}},
     with(base, 0x4003, 0x0E34, 0x00), 8, "F4000:A6 F4001:98 F4002:10 R2010:15 R2011:00 R1500:0E"},
    {"LDA [$1234]: four fetches, then pointer and operand as data", {0xA6, 0x9F, 0x12, 0x34}, base,
     {{0x1234, 0x56}, {0x1235, 0x78}, {0x5678, 0x0F}}, with(base, 0x4004, 0x0F34, 0x00), 9,
     "F4000:A6 F4001:9F F4002:12 F4003:34 R1234:56 R1235:78 R5678:0F"},
    {"LDA [$1000,PCR]", {0xA6, 0x9D, 0x10, 0x00}, base, {{0x5004, 0x22}, {0x5005, 0x00}, {0x2200, 0x10}},
     with(base, 0x4004, 0x1034, 0x00), 12, "F4000:A6 F4001:9D F4002:10 F4003:00 R5004:22 R5005:00 R2200:10"},
    {"LDD <$FF takes its low byte from the next page", {0xDC, 0xFF}, base, {{0x20FF, 0x80}, {0x2100, 0x01}},
     with(base, 0x4002, 0x8001, 0x08), 5, "F4000:DC F4001:FF R20FF:80 R2100:01"},
    {"LDX ,Y", {0xAE, 0xA4}, base, {{0x3000, 0x80}, {0x3001, 0x00}},
     {0x4002, 0x1234, 0x8000, 0x3000, 0x5000, 0x6000, 0x20, 0x08}, 5, "F4000:AE F4001:A4 R3000:80 R3001:00"},
    {"LDU #0", {0xCE, 0x00, 0x00}, base, {}, {0x4003, 0x1234, 0x2000, 0x3000, 0x0000, 0x6000, 0x20, 0x04}, 3,
     "F4000:CE F4001:00 F4002:00"},
    // Stores.
    {"STA ,X", {0xA7, 0x84}, base, {}, with(base, 0x4002, 0x1234, 0x00), 4, "F4000:A7 F4001:84 W2000:12"},
    {"STB $1234 of zero keeps C, clears V", {0xF7, 0x12, 0x34}, with(base, 0x4000, 0x1200, 0x03), {},
     with(base, 0x4003, 0x1200, 0x05), 5, "F4000:F7 F4001:12 F4002:34 W1234:00"},
    {"STD <$FF writes its low byte to the next page", {0xDD, 0xFF}, base, {}, with(base, 0x4002, 0x1234, 0x00), 7,
     "F4000:DD F4001:FF W20FF:12 W2100:34"},
    {"STD $FFFF writes its low byte to $0000", {0xFD, 0xFF, 0xFF}, base, {}, with(base, 0x4003, 0x1234, 0x00), 7,
     "F4000:FD F4001:FF F4002:FF WFFFF:12 W0000:34"},
    {"STD ,X", {0xED, 0x84}, base, {}, with(base, 0x4002, 0x1234, 0x00), 5, "F4000:ED F4001:84 W2000:12 W2001:34"},
    {"STX $1234", {0xBF, 0x12, 0x34}, base, {}, with(base, 0x4003, 0x1234, 0x00), 6,
     "F4000:BF F4001:12 F4002:34 W1234:20 W1235:00"},
    {"STU <$10", {0xDF, 0x10}, base, {}, with(base, 0x4002, 0x1234, 0x00), 5, "F4000:DF F4001:10 W2010:50 W2011:00"},
    // Read-modify-write.
    {"CLR $1234 reads with flag 0, then writes 0", {0x7F, 0x12, 0x34}, with(base, 0x4000, 0x1234, 0x0B),
     {{0x1234, 0xAA}}, with(base, 0x4003, 0x1234, 0x04), 7, "F4000:7F F4001:12 F4002:34 R1234:AA W1234:00"},
    {"CLR <$10", {0x0F, 0x10}, base, {{0x2010, 0x55}}, with(base, 0x4002, 0x1234, 0x04), 6,
     "F4000:0F F4001:10 R2010:55 W2010:00"},
    {"NEG ,X", {0x60, 0x84}, base, {{0x2000, 0x01}}, with(base, 0x4002, 0x1234, 0x09), 6,
     "F4000:60 F4001:84 R2000:01 W2000:FF"},
    {"INC $1234 overflows", {0x7C, 0x12, 0x34}, base, {{0x1234, 0x7F}}, with(base, 0x4003, 0x1234, 0x0A), 7,
     "F4000:7C F4001:12 F4002:34 R1234:7F W1234:80"},
    {"TST <$10 only reads", {0x0D, 0x10}, with(base, 0x4000, 0x1234, 0x03), {{0x2010, 0x80}},
     with(base, 0x4002, 0x1234, 0x09), 6, "F4000:0D F4001:10 R2010:80"},
    {"ROL $1234", {0x79, 0x12, 0x34}, with(base, 0x4000, 0x1234, 0x01), {{0x1234, 0x80}},
     with(base, 0x4003, 0x1234, 0x03), 7, "F4000:79 F4001:12 F4002:34 R1234:80 W1234:01"},
    {"LSR <$10", {0x04, 0x10}, base, {{0x2010, 0x01}}, with(base, 0x4002, 0x1234, 0x05), 6,
     "F4000:04 F4001:10 R2010:01 W2010:00"},
    {"COMB", {0x53}, base, {}, with(base, 0x4001, 0x12CB, 0x09), 2, "F4000:53"},
    // Accumulator arithmetic and logic.
    {"ADDA ,X sets H", {0xAB, 0x84}, base, {{0x2000, 0x0F}}, with(base, 0x4002, 0x2134, 0x20), 4,
     "F4000:AB F4001:84 R2000:0F"},
    {"ADDB #$CC", {0xCB, 0xCC}, base, {}, with(base, 0x4002, 0x1200, 0x25), 2, "F4000:CB F4001:CC"},
    {"SBCB #$34 with carry", {0xC2, 0x34}, with(base, 0x4000, 0x1234, 0x01), {}, with(base, 0x4002, 0x12FF, 0x09), 2,
     "F4000:C2 F4001:34"},
    {"ANDA #$0F keeps C", {0x84, 0x0F}, with(base, 0x4000, 0x1234, 0x03), {}, with(base, 0x4002, 0x0234, 0x01), 2,
     "F4000:84 F4001:0F"},
    {"BITB #$80", {0xC5, 0x80}, base, {}, with(base, 0x4002, 0x1234, 0x04), 2, "F4000:C5 F4001:80"},
    {"EORA #$12", {0x88, 0x12}, base, {}, with(base, 0x4002, 0x0034, 0x04), 2, "F4000:88 F4001:12"},
    {"ORB #$C0", {0xCA, 0xC0}, base, {}, with(base, 0x4002, 0x12F4, 0x08), 2, "F4000:CA F4001:C0"},
    {"ADDD #$1000", {0xC3, 0x10, 0x00}, base, {}, with(base, 0x4003, 0x2234, 0x00), 4, "F4000:C3 F4001:10 F4002:00"},
    {"ADDD $1234 carries", {0xF3, 0x12, 0x34}, base, {{0x1234, 0xF0}, {0x1235, 0x00}},
     with(base, 0x4003, 0x0234, 0x01), 7, "F4000:F3 F4001:12 F4002:34 R1234:F0 R1235:00"},
    {"SUBD <$10 borrows", {0x93, 0x10}, base, {{0x2010, 0x12}, {0x2011, 0x35}}, with(base, 0x4002, 0xFFFF, 0x09), 6,
     "F4000:93 F4001:10 R2010:12 R2011:35"},
    {"CMPX #$2000", {0x8C, 0x20, 0x00}, base, {}, with(base, 0x4003, 0x1234, 0x04), 4, "F4000:8C F4001:20 F4002:00"},
    {"SEX of a negative B", {0x1D}, with(base, 0x4000, 0x1280, 0x02), {}, with(base, 0x4001, 0xFF80, 0x08), 2,
     "F4000:1D"},
    {"SEX of zero", {0x1D}, with(base, 0x4000, 0x1200, 0x00), {}, with(base, 0x4001, 0x0000, 0x04), 2, "F4000:1D"},
    {"MUL", {0x3D}, base, {}, with(base, 0x4001, 0x03A8, 0x01), 11, "F4000:3D"},
    {"DAA low digit", {0x19}, with(base, 0x4000, 0x1C34, 0x00), {}, with(base, 0x4001, 0x2234, 0x00), 2, "F4000:19"},
    {"DAA both digits", {0x19}, with(base, 0x4000, 0x9A34, 0x00), {}, with(base, 0x4001, 0x0034, 0x05), 2,
     "F4000:19"},
    {"ABX leaves CC", {0x3A}, with(base, 0x4000, 0x1234, 0x0F), {},
     {0x4001, 0x1234, 0x2034, 0x3000, 0x5000, 0x6000, 0x20, 0x0F}, 3, "F4000:3A"},
    {"ORCC #$50", {0x1A, 0x50}, with(base, 0x4000, 0x1234, 0x01), {}, with(base, 0x4002, 0x1234, 0x51), 3,
     "F4000:1A F4001:50"},
    {"ANDCC #$AF", {0x1C, 0xAF}, with(base, 0x4000, 0x1234, 0xFF), {}, with(base, 0x4002, 0x1234, 0xAF), 3,
     "F4000:1C F4001:AF"},
    // Effective addresses.
    {"LEAX 1,X clears Z", {0x30, 0x01}, with(base, 0x4000, 0x1234, 0x04), {},
     {0x4002, 0x1234, 0x2001, 0x3000, 0x5000, 0x6000, 0x20, 0x00}, 5, "F4000:30 F4001:01"},
    {"LEAY ,X of zero sets Z", {0x31, 0x84}, {0x4000, 0x1234, 0x0000, 0x3000, 0x5000, 0x6000, 0x20, 0x00}, {},
     {0x4002, 0x1234, 0x0000, 0x0000, 0x5000, 0x6000, 0x20, 0x04}, 4, "F4000:31 F4001:84"},
    {"LEAU -1,U leaves Z", {0x33, 0x5F}, with(base, 0x4000, 0x1234, 0x04), {},
     {0x4002, 0x1234, 0x2000, 0x3000, 0x4FFF, 0x6000, 0x20, 0x04}, 5, "F4000:33 F4001:5F"},
    {"LEAS -12,S", {0x32, 0x74}, base, {}, {0x4002, 0x1234, 0x2000, 0x3000, 0x5000, 0x5FF4, 0x20, 0x00}, 5,
     "F4000:32 F4001:74"},
    // Jumps, branches and returns.
    {"JMP <$10", {0x0E, 0x10}, base, {}, with(base, 0x2010, 0x1234, 0x00), 4, "F4000:0E F4001:10"},
    {"JMP ,X", {0x6E, 0x84}, base, {}, with(base, 0x2000, 0x1234, 0x00), 4, "F4000:6E F4001:84"},
    {"JMP $1234", {0x7E, 0x12, 0x34}, base, {}, with(base, 0x1234, 0x1234, 0x00), 5, "F4000:7E F4001:12 F4002:34"},
    {"JSR $1234", {0xBD, 0x12, 0x34}, base, {}, {0x1234, 0x1234, 0x2000, 0x3000, 0x5000, 0x5FFE, 0x20, 0}, 8,
     "F4000:BD F4001:12 F4002:34 W5FFF:03 W5FFE:40"},
    {"JSR ,X", {0xAD, 0x84}, base, {}, {0x2000, 0x1234, 0x2000, 0x3000, 0x5000, 0x5FFE, 0x20, 0}, 7,
     "F4000:AD F4001:84 W5FFF:02 W5FFE:40"},
    {"BSR", {0x8D, 0x10}, base, {}, {0x4012, 0x1234, 0x2000, 0x3000, 0x5000, 0x5FFE, 0x20, 0}, 7,
     "F4000:8D F4001:10 W5FFF:02 W5FFE:40"},
    {"LBSR", {0x17, 0x01, 0x00}, base, {}, {0x4103, 0x1234, 0x2000, 0x3000, 0x5000, 0x5FFE, 0x20, 0}, 9,
     "F4000:17 F4001:01 F4002:00 W5FFF:03 W5FFE:40"},
    {"RTS", {0x39}, base, {{0x6000, 0x12}, {0x6001, 0x34}},
     {0x1234, 0x1234, 0x2000, 0x3000, 0x5000, 0x6002, 0x20, 0}, 5, "F4000:39 R6000:12 R6001:34"},
    {"BNE taken backwards", {0x26, 0xFE}, base, {}, with(base, 0x4000, 0x1234, 0x00), 3, "F4000:26 F4001:FE"},
    {"BEQ not taken", {0x27, 0x10}, base, {}, with(base, 0x4002, 0x1234, 0x00), 3, "F4000:27 F4001:10"},
    {"BLT taken", {0x2D, 0x10}, with(base, 0x4000, 0x1234, 0x08), {}, with(base, 0x4012, 0x1234, 0x08), 3,
     "F4000:2D F4001:10"},
    {"LBEQ taken", {0x10, 0x27, 0x00, 0x10}, with(base, 0x4000, 0x1234, 0x04), {},
     with(base, 0x4014, 0x1234, 0x04), 6, "F4000:10 F4001:27 F4002:00 F4003:10"},
    {"LBEQ not taken", {0x10, 0x27, 0x00, 0x10}, base, {}, with(base, 0x4004, 0x1234, 0x00), 5,
     "F4000:10 F4001:27 F4002:00 F4003:10"},
    {"LBRN", {0x10, 0x21, 0x00, 0x10}, base, {}, with(base, 0x4004, 0x1234, 0x00), 5,
     "F4000:10 F4001:21 F4002:00 F4003:10"},
    {"LBRA", {0x16, 0xFF, 0xFD}, base, {}, with(base, 0x4000, 0x1234, 0x00), 5, "F4000:16 F4001:FF F4002:FD"},
    {"RTI of a short frame", {0x3B}, base, {{0x6000, 0x05}, {0x6001, 0x12}, {0x6002, 0x34}},
     {0x1234, 0x1234, 0x2000, 0x3000, 0x5000, 0x6003, 0x20, 0x05}, 6, "F4000:3B R6000:05 R6001:12 R6002:34"},
    {"RTI of an entire frame",
     {0x3B},
     base,
     {{0x6000, 0x8A}, {0x6001, 0xAA}, {0x6002, 0xBB}, {0x6003, 0xDD}, {0x6004, 0x11}, {0x6005, 0x11},
      {0x6006, 0x22}, {0x6007, 0x22}, {0x6008, 0x33}, {0x6009, 0x33}, {0x600A, 0x44}, {0x600B, 0x44}},
     {0x4444, 0xAABB, 0x1111, 0x2222, 0x3333, 0x600C, 0xDD, 0x8A},
     15,
     "F4000:3B R6000:8A R6001:AA R6002:BB R6003:DD R6004:11 R6005:11 R6006:22 R6007:22 R6008:33 R6009:33 "
     "R600A:44 R600B:44"},
    {"SWI", {0x3F}, base, {{0xFFFA, 0x12}, {0xFFFB, 0x00}},
     {0x1200, 0x1234, 0x2000, 0x3000, 0x5000, 0x5FF4, 0x20, 0xD0}, 19,
     "F4000:3F W5FFF:01 W5FFE:40 W5FFD:00 W5FFC:50 W5FFB:00 W5FFA:30 W5FF9:00 W5FF8:20 W5FF7:20 W5FF6:34 "
     "W5FF5:12 W5FF4:80 RFFFA:12 RFFFB:00"},
    {"SWI2 changes no mask", {0x10, 0x3F}, base, {{0xFFF4, 0x13}, {0xFFF5, 0x00}},
     {0x1300, 0x1234, 0x2000, 0x3000, 0x5000, 0x5FF4, 0x20, 0x80}, 20,
     "F4000:10 F4001:3F W5FFF:02 W5FFE:40 W5FFD:00 W5FFC:50 W5FFB:00 W5FFA:30 W5FF9:00 W5FF8:20 W5FF7:20 "
     "W5FF6:34 W5FF5:12 W5FF4:80 RFFF4:13 RFFF5:00"},
    {"SWI3 changes no mask", {0x11, 0x3F}, base, {{0xFFF2, 0x14}, {0xFFF3, 0x00}},
     {0x1400, 0x1234, 0x2000, 0x3000, 0x5000, 0x5FF4, 0x20, 0x80}, 20,
     "F4000:11 F4001:3F W5FFF:02 W5FFE:40 W5FFD:00 W5FFC:50 W5FFB:00 W5FFA:30 W5FF9:00 W5FF8:20 W5FF7:20 "
     "W5FF6:34 W5FF5:12 W5FF4:80 RFFF2:14 RFFF3:00"},
    {"NOP", {0x12}, base, {}, with(base, 0x4001, 0x1234, 0x00), 2, "F4000:12"},
    // Stacks.
    {"PSHS of everything", {0x34, 0xFF}, with(base, 0x4000, 0x1234, 0x05), {},
     {0x4002, 0x1234, 0x2000, 0x3000, 0x5000, 0x5FF4, 0x20, 0x05}, 17,
     "F4000:34 F4001:FF W5FFF:02 W5FFE:40 W5FFD:00 W5FFC:50 W5FFB:00 W5FFA:30 W5FF9:00 W5FF8:20 W5FF7:20 "
     "W5FF6:34 W5FF5:12 W5FF4:05"},
    {"PULS of everything",
     {0x35, 0xFF},
     base,
     {{0x6000, 0x2A}, {0x6001, 0xAA}, {0x6002, 0xBB}, {0x6003, 0xDD}, {0x6004, 0x11}, {0x6005, 0x11},
      {0x6006, 0x22}, {0x6007, 0x22}, {0x6008, 0x33}, {0x6009, 0x33}, {0x600A, 0x44}, {0x600B, 0x44}},
     {0x4444, 0xAABB, 0x1111, 0x2222, 0x3333, 0x600C, 0xDD, 0x2A},
     17,
     "F4000:35 F4001:FF R6000:2A R6001:AA R6002:BB R6003:DD R6004:11 R6005:11 R6006:22 R6007:22 R6008:33 "
     "R6009:33 R600A:44 R600B:44"},
    {"PSHU S,B", {0x36, 0x44}, base, {}, {0x4002, 0x1234, 0x2000, 0x3000, 0x4FFD, 0x6000, 0x20, 0}, 8,
     "F4000:36 F4001:44 W4FFF:00 W4FFE:60 W4FFD:34"},
    {"PULU A,X", {0x37, 0x12}, base, {{0x5000, 0x99}, {0x5001, 0xAB}, {0x5002, 0xCD}},
     {0x4002, 0x9934, 0xABCD, 0x3000, 0x5003, 0x6000, 0x20, 0}, 8, "F4000:37 F4001:12 R5000:99 R5001:AB R5002:CD"},
    // Register moves.
    {"TFR X,Y", {0x1F, 0x12}, base, {}, {0x4002, 0x1234, 0x2000, 0x2000, 0x5000, 0x6000, 0x20, 0}, 7,
     "F4000:1F F4001:12"},
    {"TFR A,DP", {0x1F, 0x8B}, base, {}, {0x4002, 0x1234, 0x2000, 0x3000, 0x5000, 0x6000, 0x12, 0}, 7,
     "F4000:1F F4001:8B"},
    {"TFR X,PC jumps", {0x1F, 0x15}, base, {}, with(base, 0x2000, 0x1234, 0x00), 7, "F4000:1F F4001:15"},
    {"TFR CC,B", {0x1F, 0xA9}, with(base, 0x4000, 0x1234, 0x2B), {}, with(base, 0x4002, 0x122B, 0x2B), 7,
     "F4000:1F F4001:A9"},
    {"TFR B,CC loads every flag", {0x1F, 0x9A}, base, {}, with(base, 0x4002, 0x1234, 0x34), 7, "F4000:1F F4001:9A"},
    {"EXG A,B", {0x1E, 0x89}, base, {}, with(base, 0x4002, 0x3412, 0x00), 8, "F4000:1E F4001:89"},
    {"EXG A,CC swaps packed CC with A, E included", {0x1E, 0x8A}, with(base, 0x4000, 0x1234, 0x8F), {},
     with(base, 0x4002, 0x8F34, 0x12), 8, "F4000:1E F4001:8A"},
    {"EXG D,X", {0x1E, 0x01}, base, {}, {0x4002, 0x2000, 0x1234, 0x3000, 0x5000, 0x6000, 0x20, 0}, 8,
     "F4000:1E F4001:01"},
    // The 0x10 and 0x11 pages.
    {"LDY #$1234", {0x10, 0x8E, 0x12, 0x34}, base, {}, {0x4004, 0x1234, 0x2000, 0x1234, 0x5000, 0x6000, 0x20, 0},
     4, "F4000:10 F4001:8E F4002:12 F4003:34"},
    {"LDY $1234", {0x10, 0xBE, 0x12, 0x34}, base, {{0x1234, 0x00}, {0x1235, 0x00}},
     {0x4004, 0x1234, 0x2000, 0x0000, 0x5000, 0x6000, 0x20, 0x04}, 6,
     "F4000:10 F4001:BE F4002:12 F4003:34 R1234:00 R1235:00"},
    {"STY $1234", {0x10, 0xBF, 0x12, 0x34}, base, {}, with(base, 0x4004, 0x1234, 0x00), 6,
     "F4000:10 F4001:BF F4002:12 F4003:34 W1234:30 W1235:00"},
    {"STY <$10", {0x10, 0x9F, 0x10}, base, {}, with(base, 0x4003, 0x1234, 0x00), 6,
     "F4000:10 F4001:9F F4002:10 W2010:30 W2011:00"},
    {"CMPD $1234", {0x10, 0xB3, 0x12, 0x34}, base, {{0x1234, 0x12}, {0x1235, 0x34}},
     with(base, 0x4004, 0x1234, 0x04), 7, "F4000:10 F4001:B3 F4002:12 F4003:34 R1234:12 R1235:34"},
    {"CMPY $1234", {0x10, 0xBC, 0x12, 0x34}, base, {{0x1234, 0x30}, {0x1235, 0x00}},
     with(base, 0x4004, 0x1234, 0x04), 7, "F4000:10 F4001:BC F4002:12 F4003:34 R1234:30 R1235:00"},
    {"CMPU $1234", {0x11, 0xB3, 0x12, 0x34}, base, {{0x1234, 0x50}, {0x1235, 0x00}},
     with(base, 0x4004, 0x1234, 0x04), 8, "F4000:11 F4001:B3 F4002:12 F4003:34 R1234:50 R1235:00"},
    {"CMPS #$6001", {0x11, 0x8C, 0x60, 0x01}, base, {}, with(base, 0x4004, 0x1234, 0x09), 5,
     "F4000:11 F4001:8C F4002:60 F4003:01"},
    {"LDS ,X", {0x10, 0xEE, 0x84}, base, {{0x2000, 0x7F}, {0x2001, 0xFF}},
     {0x4003, 0x1234, 0x2000, 0x3000, 0x5000, 0x7FFF, 0x20, 0}, 6, "F4000:10 F4001:EE F4002:84 R2000:7F R2001:FF"},
    {"STS $1234", {0x10, 0xFF, 0x12, 0x34}, base, {}, with(base, 0x4004, 0x1234, 0x00), 7,
     "F4000:10 F4001:FF F4002:12 F4003:34 W1234:60 W1235:00"},
};

// Builds a new machine for each row, so that nothing from one instruction can affect the next.
// Registers are compared as text, and cycles and bus log separately, so a failure shows which
// aspect is wrong.
TEST(mc6809_interpreter, one_step_of_each_case)
{
    for (const step_case& c : cases) {
        SCOPED_TRACE(c.name);
        mc6809_harness h;
        // The cast keeps the address in 16 bits if a program is placed near the top of memory.
        for (size_t i = 0; i < c.program.size(); ++i)
            h.memory[static_cast<uint16_t>(c.before.pc + i)] = c.program[i];
        // Written after the program, so a data entry at a program address would replace that byte.
        for (const auto& [address, value] : c.data)
            h.memory[address] = value;
        // Loading leaves the interrupt latches of the new machine at zero, so the step goes
        // straight to the instruction.
        mc6809_load(h.cpu, c.before);
        // An unexpected fault ends the whole test here, not just this row, so later rows do not
        // run until it is resolved.
        ASSERT_EQ(mc6809_step(&h.cpu), 0);
        EXPECT_EQ(mc6809_describe(mc6809_registers_of(h.cpu)), mc6809_describe(c.after));
        EXPECT_EQ(h.cpu.cycles, c.cycles);
        EXPECT_EQ(h.log_text(), c.log);
        // This field holds the address of the first byte, the prefix included, even where the
        // instruction jumps away.
        EXPECT_EQ(h.cpu.instruction_pc, c.before.pc);
        EXPECT_TRUE(h.faults.empty());
    }
}

// A callback already sees the instruction's fixed cost at its first operand byte.
TEST(mc6809_interpreter, callbacks_see_costs_as_they_are_charged)
{
    // Like step_case, but with only the CC input varied and the log carrying the counter value
    // after each @.
    struct timing_case {
        const char* name;
        std::vector<uint8_t> program;
        uint8_t cc;
        const char* log;
    };
    // LDA $1234 shows the pattern: the counter is 1 at the opcode fetch, the other four cycles are
    // added before the first operand byte, and the rest happens at 5. An indexed mode adds its
    // extra after the postbyte, so LDA [,X++] goes from 4 to 10 before the pointer is read. PSHS
    // adds two cycles before the first PC byte, 5 to 7, then one more for CC.
    const timing_case timings[] = {
        {"LDA $1234", {0xB6, 0x12, 0x34}, 0x00, "F4000:B6@1 F4001:12@5 F4002:34@5 R1234:00@5"},
        {"LDA [,X++]: ,R++ then indirect", {0xA6, 0x91}, 0x00,
         "F4000:A6@1 F4001:91@4 R2000:00@10 R2001:00@10 R0000:00@10"},
        {"PSHS PC,CC: one cycle per byte", {0x34, 0x81}, 0x00, "F4000:34@1 F4001:81@5 W5FFF:02@7 W5FFE:40@7 W5FFD:00@8"},
        {"LBEQ: fixed cost after the second byte", {0x10, 0x27, 0x00, 0x10}, 0x04,
         "F4000:10@1 F4001:27@1 F4002:00@5 F4003:10@5"},
        {"STD ,X", {0xED, 0x84}, 0x00, "F4000:ED@1 F4001:84@5 W2000:12@5 W2001:34@5"},
    };
    for (const timing_case& t : timings) {
        SCOPED_TRACE(t.name);
        mc6809_harness h;
        std::copy(t.program.begin(), t.program.end(), h.memory.begin() + 0x4000);
        // X is 0x2000 and that memory is zero, so the indirect case reads the pointer 0x0000 and
        // takes its operand from there.
        mc6809_load(h.cpu, with(base, 0x4000, 0x1234, t.cc));
        ASSERT_EQ(mc6809_step(&h.cpu), 0);
        EXPECT_EQ(h.log_text(true), t.log);
    }
}

// Fills every register and latch with a non-zero value first, so a field that reset should clear
// cannot pass just because it was zero already.
TEST(mc6809_interpreter, reset_reads_the_vector_as_data_and_keeps_the_registers)
{
    mc6809_harness h;
    h.poke(0xFFFE, {0xC0, 0x12});
    mc6809_load(h.cpu, {0x1111, 0xAABB, 0x2222, 0x3333, 0x4444, 0x5555, 0x77, 0xAF});
    h.cpu.cycles = 1234;
    h.cpu.instruction_pc = 0x0999;
    h.cpu.nmi_armed = h.cpu.nmi_pending = h.cpu.firq_pending = h.cpu.irq_pending = 1;
    h.cpu.cwai_waiting = h.cpu.sync_waiting = 1;

    mc6809_reset(&h.cpu);

    // Both vector bytes appear as R, so a board that treats fetches differently from data sees
    // these as data reads.
    EXPECT_EQ(h.log_text(), "RFFFE:C0 RFFFF:12");
    EXPECT_EQ(mc6809_describe(mc6809_registers_of(h.cpu)),
              mc6809_describe({0xC012, 0xAABB, 0x2222, 0x3333, 0x4444, 0x5555, 0x00, 0x50}));
    EXPECT_EQ(h.cpu.cycles, 0u);
    // The address of the last instruction survives a reset; only executing an instruction replaces
    // it.
    EXPECT_EQ(h.cpu.instruction_pc, 0x0999);
    // Old requests and waits must not outlive the reset, or the first step afterwards would take
    // an interrupt or go on waiting.
    for (uint8_t flag : {h.cpu.nmi_armed, h.cpu.nmi_pending, h.cpu.firq_pending, h.cpu.irq_pending,
                         h.cpu.cwai_waiting, h.cpu.sync_waiting})
        EXPECT_EQ(flag, 0);
}

// Steps twice per case. The first step must fault with its costs charged and no register but pc
// changed; the second must carry on behind the rejected bytes as if nothing had happened.
TEST(mc6809_interpreter, a_fault_ends_the_step_and_the_next_one_continues_at_pc)
{
    struct fault_case {
        const char* name;
        std::vector<uint8_t> program;
        mc6809_fault_code code;
        // Where the step stops: behind the bytes already consumed, so an illegal postbyte is
        // skipped together with its opcode.
        uint16_t pc;
        // What was charged before the fault was found. An unknown opcode costs its fetch alone,
        // while LDA with a bad postbyte has already paid its fixed 4 cycles.
        uint32_t cycles;
    };
    using enum mc6809_fault_code;
    const fault_case faults[] = {
        {"undefined 0x01", {0x01}, illegal_opcode, 0x4001, 1},
        {"undefined 0xCF", {0xCF}, illegal_opcode, 0x4001, 1},
        {"0x10 0x00", {0x10, 0x00}, illegal_opcode, 0x4002, 2},
        {"0x11 0x00", {0x11, 0x00}, illegal_opcode, 0x4002, 2},
        {"LDA with postbyte 0x90", {0xA6, 0x90}, illegal_indexed_postbyte, 0x4002, 4},
        {"LDA with postbyte 0xBF", {0xA6, 0xBF}, illegal_indexed_postbyte, 0x4002, 4},
        {"LDA with postbyte 0x87", {0xA6, 0x87}, illegal_indexed_postbyte, 0x4002, 4},
        {"LDD with postbyte 0x8A", {0xEC, 0x8A}, illegal_indexed_postbyte, 0x4002, 5},
        {"CMPY with postbyte 0xFE", {0x10, 0xAC, 0xFE}, illegal_indexed_postbyte, 0x4003, 7},
        {"TFR A,X", {0x1F, 0x81}, illegal_transfer, 0x4002, 7},
        {"TFR X,CC", {0x1F, 0x1A}, illegal_transfer, 0x4002, 7},
        {"TFR 7,X", {0x1F, 0x71}, illegal_transfer, 0x4002, 7},
        {"EXG X,CC", {0x1E, 0x1A}, illegal_exchange, 0x4002, 8},
        {"EXG X,6", {0x1E, 0x16}, illegal_exchange, 0x4002, 8},
        {"EXG 0xC,A", {0x1E, 0xC8}, illegal_exchange, 0x4002, 8},
    };
    // The second round drops the callback, to show that the return value alone reports a fault and
    // that a null callback is allowed.
    for (const bool with_callback : {true, false}) {
        for (const fault_case& f : faults) {
            SCOPED_TRACE(::testing::Message() << f.name << (with_callback ? "" : " without a fault callback"));
            mc6809_harness h;
            if (!with_callback)
                h.cpu.fault = nullptr;
            std::copy(f.program.begin(), f.program.end(), h.memory.begin() + 0x4000);
            // Placed where the second step has to begin, so that a wrong resume address shows up
            // in the checks below.
            h.memory[f.pc] = 0x12;  // NOP
            // The load also writes CC, with both masks clear in base, so the masks must be set
            // after it. In the other order the pending IRQ would be taken in place of the
            // instruction.
            mc6809_load(h.cpu, base);
            h.cpu.irq_pending = 1;  // masked, so it must survive untouched
            mc6809_set_cc(h.cpu, 0x50);

            EXPECT_EQ(mc6809_step(&h.cpu), static_cast<int>(f.code));
            // Everything except pc equals the input, so a rejected TFR or EXG must not have moved
            // part of a register.
            mc6809_registers expected = with(base, f.pc, base.d, 0x50);
            EXPECT_EQ(mc6809_describe(mc6809_registers_of(h.cpu)), mc6809_describe(expected));
            EXPECT_EQ(h.cpu.cycles, f.cycles);
            EXPECT_EQ(h.cpu.instruction_pc, 0x4000);
            EXPECT_EQ(h.cpu.irq_pending, 1);
            EXPECT_EQ(h.cpu.nmi_armed, 0);
            if (with_callback) {
                // Exactly one report per fault, with the same code that the step returned.
                EXPECT_EQ(h.faults, std::vector<int>{static_cast<int>(f.code)});
            }

            // The NOP runs normally and adds its two cycles to those of the fault, so no fault
            // state is left over.
            EXPECT_EQ(mc6809_step(&h.cpu), 0);
            EXPECT_EQ(h.cpu.instruction_pc, f.pc);
            EXPECT_EQ(h.cpu.pc, f.pc + 1);
            EXPECT_EQ(h.cpu.cycles, f.cycles + 2);
        }
    }
}

// Runs three good instructions and then a bad one; the call comes back only at the fault.
TEST(mc6809_interpreter, run_until_fault_returns_the_code)
{
    mc6809_harness h;
    h.poke(0x4000, {0x12, 0x4C, 0x4C, 0x1E, 0x16});  // NOP; INCA; INCA; EXG X,6
    mc6809_load(h.cpu, base);
    EXPECT_EQ(mc6809_run_until_fault(&h.cpu), static_cast<int>(mc6809_fault_code::illegal_exchange));
    // Two increments took A from 0x12 to 0x14 and B was not touched, which shows that each
    // instruction ran once.
    EXPECT_EQ(h.cpu.d, 0x1434);
    EXPECT_EQ(h.cpu.pc, 0x4005);
    // The faulting instruction is included: 2 + 2 + 2 for NOP and the two INCA, then 8 for the
    // rejected EXG.
    EXPECT_EQ(h.cpu.cycles, 14u);
}

// The indexed table of the published programming model: 39 postbytes are rejected, 0x9F is the one
// extended-indirect form.
TEST(mc6809_interpreter, indexed_postbytes_outside_the_table_fault)
{
    // Counts real rejections apart from the rule below, so the total is checked as well as each
    // single postbyte.
    int rejected = 0;
    for (int post = 0; post < 256; ++post) {
        mc6809_harness h;
        // The two zero bytes serve as an 8-bit or 16-bit offset for the modes that read one.
        h.poke(0x4000, {0xA6, static_cast<uint8_t>(post), 0x00, 0x00});  // LDA indexed
        mc6809_load(h.cpu, base);
        const int code = mc6809_step(&h.cpu);
        if (code) {
            EXPECT_EQ(code, static_cast<int>(mc6809_fault_code::illegal_indexed_postbyte)) << post;
            // A rejected postbyte adds no indexed extra; only the fixed cost of the load is
            // charged.
            EXPECT_EQ(h.cpu.cycles, 4u) << post;
            ++rejected;
        }
        // From 0x80 up, the low nibble picks the mode, bit 4 asks for indirection and bits 5 and 6
        // pick the register. Below 0x80 the postbyte holds a 5-bit offset and is accepted in all
        // cases.
        const int mode = post & 0x0F;
        const bool indirect = post & 0x10;
        // Each mode has eight postbytes, four registers with and without indirection. Modes 7, A
        // and E reject all of theirs, 24 in total; mode F rejects seven, leaving 0x9F. Modes 0 and
        // 2, the steps by one, are rejected only when indirect, four each. That is 24 + 7 + 8 =
        // 39.
        const bool expect_reject =
            (post & 0x80) && (mode == 0x7 || mode == 0xA || mode == 0xE || (mode == 0xF && post != 0x9F) ||
                              (indirect && (mode == 0x0 || mode == 0x2)));
        EXPECT_EQ(code != 0, expect_reject) << post;
    }
    EXPECT_EQ(rejected, 39);
}

// Enough to tell a defined byte from an undefined one and to compare its cost.
struct fresh_run {
    int code;
    uint32_t cycles;
};

// One step after a fresh reset, with the opcode at $4000. The operand bytes are chosen so that no other
// fault can arise: postbyte 0x84 is ,X (no extra cycles) and 0x12 names X,Y for EXG and TFR.
fresh_run run_fresh(std::vector<uint8_t> opcode)
{
    mc6809_harness h;
    // The reset vector leads to $4000, where the opcode bytes go.
    h.poke(0xFFFE, {0x40, 0x00});
    std::copy(opcode.begin(), opcode.end(), h.memory.begin() + 0x4000);
    const uint8_t last = opcode.back();
    // Only an opcode without a prefix counts as EXG or TFR here. Behind 0x10 or 0x11 the bytes
    // 0x1E and 0x1F are undefined, so the operand does not matter.
    const bool register_pair = opcode.size() == 1 && (last == 0x1E || last == 0x1F);
    // Later operand bytes stay zero, so a 16-bit operand reads as 0x8400.
    h.memory[0x4000 + opcode.size()] = register_pair ? 0x12 : 0x84;
    // Set before the reset, which keeps both stack pointers. Pushes then land far from the program
    // at $4000 and cannot overwrite it.
    h.cpu.s = 0x8000;
    h.cpu.u = 0x9000;
    mc6809_reset(&h.cpu);
    const int code = mc6809_step(&h.cpu);
    // Reset cleared the counter, so its value is the cost of this one step.
    return {code, h.cpu.cycles};
}

// Tries every byte on the three opcode pages and counts those that are rejected, each from its own
// reset machine so that a wait or a changed register cannot carry over.
TEST(mc6809_interpreter, census_of_undefined_bytes_from_fresh_resets)
{
    int page0 = 0, page10 = 0, page11 = 0;
    for (int b = 0; b < 256; ++b) {
        const uint8_t op = static_cast<uint8_t>(b);
        // A prefix needs a defined second byte here: SWI2 and SWI3.
        const fresh_run r0 = (op == 0x10 || op == 0x11) ? run_fresh({op, 0x3F}) : run_fresh({op});
        const fresh_run r10 = run_fresh({0x10, op});
        const fresh_run r11 = run_fresh({0x11, op});
        // A fault of another kind would mean that the operand was bad rather than the opcode, and
        // would spoil the counts below.
        for (const fresh_run& r : {r0, r10, r11})
            EXPECT_TRUE(r.code == 0 || r.code == static_cast<int>(mc6809_fault_code::illegal_opcode)) << b;
        page0 += r0.code != 0;
        page10 += r10.code != 0;
        page11 += r11.code != 0;
    }
    // This leaves 221 defined single-byte opcodes, the two prefixes not counted among the 33
    // undefined ones.
    EXPECT_EQ(page0, 33);
    // The page behind 0x10 defines 38 bytes, 256 - 218, which is the length of page10_cycles
    // below.
    EXPECT_EQ(page10, 218);
    // The page behind 0x11 defines nine bytes, 256 - 247, as many as page11_cycles lists.
    EXPECT_EQ(page11, 247);
}

// Totals per opcode from the published counts, with this machine's own counts for JMP, STD direct and
// extended, TFR, CWAI, CMPD/CMPY/LDY/STY extended; 0 marks an undefined byte (1 cycle, fault).
// Operands as run_fresh gives them; after reset only F and I are set, so long branches on clear flags are
// taken and PSHS/PULS 0x84 move PC and B.
constexpr uint8_t page0_cycles[256] = {
    6, 0, 0, 6, 6, 0, 6, 6, 6, 6, 6, 0, 6, 6, 4, 6,     // 0x00
    0, 0, 2, 2, 0, 0, 5, 9, 0, 2, 3, 0, 3, 2, 8, 7,     // 0x10 (prefixes checked on their pages)
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,     // 0x20
    4, 4, 4, 4, 8, 8, 8, 8, 0, 5, 3, 6, 21, 11, 0, 19,  // 0x30
    2, 0, 0, 2, 2, 0, 2, 2, 2, 2, 2, 0, 2, 2, 0, 2,     // 0x40
    2, 0, 0, 2, 2, 0, 2, 2, 2, 2, 2, 0, 2, 2, 0, 2,     // 0x50
    6, 0, 0, 6, 6, 0, 6, 6, 6, 6, 6, 0, 6, 6, 4, 6,     // 0x60
    7, 0, 0, 7, 7, 0, 7, 7, 7, 7, 7, 0, 7, 7, 5, 7,     // 0x70
    2, 2, 2, 4, 2, 2, 2, 0, 2, 2, 2, 2, 4, 7, 3, 0,     // 0x80
    4, 4, 4, 6, 4, 4, 4, 4, 4, 4, 4, 4, 6, 7, 5, 5,     // 0x90
    4, 4, 4, 6, 4, 4, 4, 4, 4, 4, 4, 4, 6, 7, 5, 5,     // 0xA0
    5, 5, 5, 7, 5, 5, 5, 5, 5, 5, 5, 5, 7, 8, 6, 6,     // 0xB0
    2, 2, 2, 4, 2, 2, 2, 0, 2, 2, 2, 2, 3, 0, 3, 0,     // 0xC0
    4, 4, 4, 6, 4, 4, 4, 4, 4, 4, 4, 4, 5, 7, 5, 5,     // 0xD0
    4, 4, 4, 6, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5,     // 0xE0
    5, 5, 5, 7, 5, 5, 5, 5, 5, 5, 5, 5, 6, 7, 6, 6,     // 0xF0
};

// Pairs of second byte and total cost, prefix included; a byte that is not listed must fault. The
// long branches from 0x21 to 0x2F alternate between 5 and 6 because after a reset the even codes
// are taken and the odd ones are not, and a taken one costs an extra cycle.
const std::vector<std::pair<uint8_t, uint8_t>> page10_cycles = {
    {0x21, 5}, {0x22, 6}, {0x23, 5}, {0x24, 6}, {0x25, 5}, {0x26, 6}, {0x27, 5}, {0x28, 6},
    {0x29, 5}, {0x2A, 6}, {0x2B, 5}, {0x2C, 6}, {0x2D, 5}, {0x2E, 6}, {0x2F, 5}, {0x3F, 20},
    {0x83, 5}, {0x8C, 5}, {0x8E, 4}, {0x93, 7}, {0x9C, 7}, {0x9E, 6}, {0x9F, 6}, {0xA3, 7},
    {0xAC, 7}, {0xAE, 6}, {0xAF, 6}, {0xB3, 7}, {0xBC, 7}, {0xBE, 6}, {0xBF, 6}, {0xCE, 4},
    {0xDE, 6}, {0xDF, 6}, {0xEE, 6}, {0xEF, 6}, {0xFE, 7}, {0xFF, 7},
};

// In this list the extended compares, 0xB3 and 0xBC, cost 8, one more than their direct and
// indexed forms.
const std::vector<std::pair<uint8_t, uint8_t>> page11_cycles = {
    {0x3F, 20}, {0x83, 5}, {0x8C, 5}, {0x93, 7}, {0x9C, 7}, {0xA3, 7}, {0xAC, 7}, {0xB3, 8}, {0xBC, 8},
};

// Compares both the cost and the accept-or-fault outcome of every byte with the tables. The tables
// use zero for undefined, so one number decides both checks.
TEST(mc6809_interpreter, every_opcode_costs_its_count)
{
    for (int b = 0; b < 256; ++b) {
        // On its own a prefix would take the operand byte as its second byte; the loop over both
        // pages covers them instead.
        if (b == 0x10 || b == 0x11)
            continue;
        const fresh_run r = run_fresh({static_cast<uint8_t>(b)});
        const uint8_t expected = page0_cycles[b];
        EXPECT_EQ(r.code != 0, expected == 0) << "opcode " << b;
        // An undefined byte still pays for its own fetch, so the expected cost is 1 and not the
        // zero in the table.
        EXPECT_EQ(r.cycles, expected ? expected : 1u) << "opcode " << b;
    }
    // The pages are passed by pointer, so the list of pairs does not copy the vectors.
    for (const auto& [prefix, page] : {std::pair{uint8_t{0x10}, &page10_cycles}, std::pair{uint8_t{0x11}, &page11_cycles}}) {
        // Spreads the short list over all 256 bytes; those without an entry stay zero and are thus
        // expected to fault.
        uint8_t expected[256] = {};
        for (const auto& [op, cycles] : *page)
            expected[op] = cycles;
        for (int b = 0; b < 256; ++b) {
            const fresh_run r = run_fresh({prefix, static_cast<uint8_t>(b)});
            EXPECT_EQ(r.code != 0, expected[b] == 0) << "prefix " << int(prefix) << " opcode " << b;
            // Undefined on a page costs 2, one cycle for the prefix and one for the byte after it.
            EXPECT_EQ(r.cycles, expected[b] ? expected[b] : 2u) << "prefix " << int(prefix) << " opcode " << b;
        }
    }
}

// A harness after reset at $4000 with the stacks set, masks as given.
void start(mc6809_harness& h, uint8_t cc)
{
    // Each vector has its own target page, so the pc after a step tells which request was taken.
    h.poke(0xFFFE, {0x40, 0x00});
    h.poke(0xFFFC, {0x70, 0x00});  // NMI
    h.poke(0xFFF8, {0x71, 0x00});  // IRQ
    h.poke(0xFFF6, {0x72, 0x00});  // FIRQ
    // Written directly and not by an instruction, so NMI stays unarmed. The values survive the
    // reset that follows.
    h.cpu.s = 0x8000;
    h.cpu.u = 0x9000;
    // The reset clears all latches and logs two vector reads. Requests therefore have to be raised
    // after start(), and a test that checks the log has to clear it first.
    mc6809_reset(&h.cpu);
    // This must come after the reset, which would otherwise force the masks back to 0x50.
    mc6809_set_cc(h.cpu, cc);
}

// Follows one request from ignored to taken: two steps without arming, the load of S that arms,
// and the step after it that enters the handler.
TEST(mc6809_interpreter, nmi_waits_until_s_is_loaded)
{
    mc6809_harness h;
    h.poke(0x4000, {0x12, 0x12, 0x10, 0xCE, 0x7F, 0x00, 0x12});  // NOP; NOP; LDS #$7F00; NOP
    start(h, 0x50);
    // Raised while NMI is unarmed, so it has to be remembered rather than dropped.
    h.cpu.nmi_pending = 1;
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(mc6809_step(&h.cpu), 0);
    // Both NOPs ran at their normal cost, so the waiting request neither interrupts nor slows the
    // program.
    EXPECT_EQ(h.cpu.pc, 0x4002);
    EXPECT_EQ(h.cpu.cycles, 4u);
    EXPECT_EQ(h.cpu.nmi_pending, 1);

    ASSERT_EQ(mc6809_step(&h.cpu), 0);  // LDS arms
    EXPECT_EQ(h.cpu.nmi_armed, 1);
    // The load completes as an ordinary instruction. The request is looked at again only when the
    // next step begins, so the NOP at 0x4006 is the one held back.
    EXPECT_EQ(h.cpu.pc, 0x4006);
    h.log.clear();
    // Taken as a difference, because the counter already holds the cost of three instructions.
    const uint32_t before = h.cpu.cycles;
    ASSERT_EQ(mc6809_step(&h.cpu), 0);
    EXPECT_EQ(h.cpu.cycles - before, 19u);
    // Twelve bytes below the new S: four for PC and U, four for Y and X, and one each for DP, B, A
    // and CC. Pushing below the old 0x8000 would fail here.
    EXPECT_EQ(h.cpu.s, 0x7F00 - 12);
    EXPECT_EQ(h.cpu.pc, 0x7000);
    EXPECT_EQ(h.cpu.nmi_pending, 0);
    EXPECT_EQ(mc6809_pack_cc(&h.cpu), 0xD0);
    EXPECT_EQ(h.memory[0x7F00 - 12], 0xD0);  // stacked CC has E set
    EXPECT_EQ(h.memory[0x7F00 - 1], 0x06);   // return address low byte on top
    // The vector is read last, after the stacking, and its low byte is at 0xFFFD.
    EXPECT_EQ(h.log.back().address, 0xFFFD);
}

// Runs one instruction on an unarmed machine and looks only at the arming latch and the return
// code.
TEST(mc6809_interpreter, only_loads_of_s_arm_nmi)
{
    struct arming_case {
        const char* name;
        std::vector<uint8_t> program;
        uint8_t armed;
        int code;
    };
    // The rows fix the details of each path. A TFR between S and X arms in both directions, an EXG
    // only with S as the second register, and PULU only when its postbyte includes S. Storing S or
    // computing another register from it does not arm.
    const arming_case arming[] = {
        {"LDS #", {0x10, 0xCE, 0x80, 0x00}, 1, 0},
        {"LDS <", {0x10, 0xDE, 0x10}, 1, 0},
        {"LDS ,X", {0x10, 0xEE, 0x84}, 1, 0},
        {"LDS $", {0x10, 0xFE, 0x12, 0x34}, 1, 0},
        {"LEAS 1,S", {0x32, 0x61}, 1, 0},
        {"PULU S", {0x37, 0x40}, 1, 0},
        {"PULU X,Y", {0x37, 0x30}, 0, 0},
        {"PULS X", {0x35, 0x10}, 0, 0},
        {"TFR S,X", {0x1F, 0x41}, 1, 0},
        {"TFR X,S", {0x1F, 0x14}, 1, 0},
        {"EXG S,X", {0x1E, 0x41}, 0, 0},
        {"EXG X,S", {0x1E, 0x14}, 1, 0},
        {"STS $", {0x10, 0xFF, 0x12, 0x34}, 0, 0},
        {"LEAU ,S", {0x33, 0xE4}, 0, 0},
        {"TFR S,6 arms before it faults", {0x1F, 0x46}, 1, 5},
        {"TFR S,A faults without arming", {0x1F, 0x48}, 0, 5},
    };
    for (const arming_case& a : arming) {
        SCOPED_TRACE(a.name);
        mc6809_harness h;
        std::copy(a.program.begin(), a.program.end(), h.memory.begin() + 0x4000);
        start(h, 0x50);
        // The code is checked along with the latch because the last two rows fault, and arming may
        // happen before the fault or not at all.
        EXPECT_EQ(mc6809_step(&h.cpu), a.code);
        EXPECT_EQ(h.cpu.nmi_armed, a.armed);
    }
}

// Raises both requests unmasked and checks which is served first, what is stacked, and that the
// other one stays latched.
TEST(mc6809_interpreter, firq_wins_over_irq_and_the_handler_then_runs)
{
    mc6809_harness h;
    h.poke(0x7200, {0x12});  // FIRQ handler: NOP
    start(h, 0x00);
    h.cpu.firq_pending = 1;
    h.cpu.irq_pending = 1;
    // Drops the two reads made by the reset, so the log below holds only the interrupt entry.
    h.log.clear();
    ASSERT_EQ(mc6809_step(&h.cpu), 0);
    // Cheaper than an IRQ entry at 19 cycles, since only PC and CC are pushed, three bytes instead
    // of twelve.
    EXPECT_EQ(h.cpu.cycles, 10u);
    EXPECT_EQ(h.cpu.s, 0x8000 - 3);
    EXPECT_EQ(h.log_text(), "W7FFF:00 W7FFE:40 W7FFD:00 RFFF6:72 RFFF7:00");  // E clear in the frame
    EXPECT_EQ(h.cpu.pc, 0x7200);
    // Only the request that was served is cleared; the IRQ stays pending.
    EXPECT_EQ(h.cpu.firq_pending, 0);
    EXPECT_EQ(h.cpu.irq_pending, 1);
    // Taking a FIRQ sets both masks, 0x40 + 0x10, and leaves E clear, which later tells RTI to
    // pull the short frame.
    EXPECT_EQ(mc6809_pack_cc(&h.cpu), 0x50);

    ASSERT_EQ(mc6809_step(&h.cpu), 0);  // I is set now: the handler's NOP runs
    EXPECT_EQ(h.cpu.pc, 0x7201);
    EXPECT_EQ(h.cpu.cycles, 12u);
    EXPECT_EQ(h.cpu.irq_pending, 1);
}

// Uses a masked FIRQ next to an open IRQ, so the higher request is passed over and the lower one
// served in the same step.
TEST(mc6809_interpreter, irq_stacks_the_entire_state)
{
    mc6809_harness h;
    start(h, 0x40);  // F set, I clear
    h.cpu.firq_pending = 1;  // masked: stays pending
    h.cpu.irq_pending = 1;
    ASSERT_EQ(mc6809_step(&h.cpu), 0);
    EXPECT_EQ(h.cpu.cycles, 19u);
    EXPECT_EQ(h.cpu.s, 0x8000 - 12);
    EXPECT_EQ(h.cpu.pc, 0x7100);
    EXPECT_EQ(mc6809_pack_cc(&h.cpu), 0xD0);
    EXPECT_EQ(h.memory[0x8000 - 12], 0xC0);
    EXPECT_EQ(h.cpu.firq_pending, 1);
    EXPECT_EQ(h.cpu.irq_pending, 0);
}

// Walks through the whole life of the wait: stacking in advance, idling, entry without a second
// push, and the return behind the CWAI.
TEST(mc6809_interpreter, cwai_stacks_once_and_rti_restores_everything)
{
    mc6809_harness h;
    h.poke(0x4000, {0x3C, 0xEF});  // CWAI #$EF
    h.poke(0x7100, {0x3B});        // IRQ handler: RTI
    start(h, 0x50);
    ASSERT_EQ(mc6809_step(&h.cpu), 0);
    EXPECT_EQ(h.cpu.cycles, 21u);
    // All twelve bytes are on the stack before any request arrives, and the 21 cycles above
    // include the cost of pushing them.
    EXPECT_EQ(h.cpu.s, 0x8000 - 12);
    EXPECT_EQ(h.cpu.cwai_waiting, 1);
    // 0x40 from the AND plus E, which CWAI sets because the frame it has pushed is an entire one.
    EXPECT_EQ(mc6809_pack_cc(&h.cpu), 0xC0);

    ASSERT_EQ(mc6809_step(&h.cpu), 0);  // waiting costs one cycle a step
    EXPECT_EQ(h.cpu.cycles, 22u);
    // pc already points behind the instruction and does not move during the wait.
    EXPECT_EQ(h.cpu.pc, 0x4002);

    h.cpu.irq_pending = 1;
    h.log.clear();
    ASSERT_EQ(mc6809_step(&h.cpu), 0);
    // Entry from the wait adds no cycles at all, since the stacking was paid for by CWAI.
    EXPECT_EQ(h.cpu.cycles, 22u);
    EXPECT_EQ(h.log_text(), "RFFF8:71 RFFF9:00");  // nothing pushed
    EXPECT_EQ(h.cpu.pc, 0x7100);
    EXPECT_EQ(h.cpu.cwai_waiting, 0);
    // The same S as before the request; a second frame would show as another 12 bytes.
    EXPECT_EQ(h.cpu.s, 0x8000 - 12);

    h.log.clear();
    ASSERT_EQ(mc6809_step(&h.cpu), 0);  // RTI
    // RTI takes 15 cycles and not 6 because E is set in the CC it pulls first.
    EXPECT_EQ(h.cpu.cycles, 22u + 15u);
    EXPECT_EQ(h.log.size(), 13u);  // the opcode and 12 pulled bytes
    EXPECT_EQ(h.cpu.s, 0x8000);
    EXPECT_EQ(h.cpu.pc, 0x4002);
    EXPECT_EQ(mc6809_pack_cc(&h.cpu), 0xC0);
}

// A FIRQ normally stacks three bytes, but after a CWAI the entire frame is already there. E
// decides how much RTI pulls, so it must be set in that frame.
TEST(mc6809_interpreter, firq_after_cwai_returns_through_the_entire_frame)
{
    mc6809_harness h;
    h.poke(0x4000, {0x3C, 0xBF});  // CWAI #$BF clears F
    h.poke(0x7200, {0x3B});        // FIRQ handler: RTI
    start(h, 0x50);
    ASSERT_EQ(mc6809_step(&h.cpu), 0);
    h.cpu.firq_pending = 1;
    ASSERT_EQ(mc6809_step(&h.cpu), 0);
    // Still the cost of the CWAI alone; the step that enters the handler adds nothing.
    EXPECT_EQ(h.cpu.cycles, 21u);
    EXPECT_EQ(h.cpu.pc, 0x7200);
    ASSERT_EQ(mc6809_step(&h.cpu), 0);
    // The long RTI runs although a FIRQ led here. A short one would cost 6 cycles and leave nine
    // bytes on the stack.
    EXPECT_EQ(h.cpu.cycles, 21u + 15u);
    EXPECT_EQ(h.cpu.pc, 0x4002);
    EXPECT_EQ(h.cpu.s, 0x8000);
}

// SYNC stacks nothing in advance, so the request's own entry must do it. A masked request also
// ends the wait, and execution then simply goes on.
TEST(mc6809_interpreter, sync_waits_and_a_request_ends_it)
{
    struct sync_case {
        const char* name;
        uint8_t cc;
        uint8_t firq, irq, nmi;
        // Written as a sum where the end of the wait and what follows are charged separately.
        uint32_t step_cycles;  // of the step that sees the request
        uint16_t pc;
        uint16_t s;
    };
    // A served FIRQ or IRQ totals its normal 10 or 19, split into 3 for leaving the wait and 7 or
    // 16 for the rest. When a masked FIRQ ends the wait and the IRQ behind it is served, that
    // reduction does not apply and the step costs 3 + 19 = 22. An NMI costs 19 with nothing added.
    const sync_case syncs[] = {
        // Masked FIRQ: the wait ends for 3 cycles and the next instruction (NOP) runs in the same step.
        {"masked FIRQ", 0x50, 1, 0, 0, 3 + 2, 0x4002, 0x8000},
        {"masked IRQ", 0x50, 0, 1, 0, 3 + 2, 0x4002, 0x8000},
        {"FIRQ", 0x10, 1, 0, 0, 3 + 7, 0x7200, 0x8000 - 3},
        {"IRQ", 0x40, 0, 1, 0, 3 + 16, 0x7100, 0x8000 - 12},
        {"masked FIRQ, then IRQ at its full cost", 0x40, 1, 1, 0, 3 + 19, 0x7100, 0x8000 - 12},
        {"NMI", 0x50, 0, 0, 1, 19, 0x7000, 0x8000 - 12},
    };
    for (const sync_case& c : syncs) {
        SCOPED_TRACE(c.name);
        mc6809_harness h;
        h.poke(0x4000, {0x13, 0x12});  // SYNC; NOP
        start(h, c.cc);
        // Set after start() because the reset clears it; without it the NMI row would go on
        // waiting.
        h.cpu.nmi_armed = 1;
        ASSERT_EQ(mc6809_step(&h.cpu), 0);
        EXPECT_EQ(h.cpu.cycles, 2u);
        // With no request the second step only idles for one cycle, taking the counter from 2 to 3
        // and leaving pc behind the SYNC.
        ASSERT_EQ(mc6809_step(&h.cpu), 0);
        EXPECT_EQ(h.cpu.cycles, 3u);
        EXPECT_EQ(h.cpu.sync_waiting, 1);
        EXPECT_EQ(h.cpu.pc, 0x4001);

        // Raised only once the wait has been seen to hold, so the next step is the one that reacts
        // to them.
        h.cpu.firq_pending = c.firq;
        h.cpu.irq_pending = c.irq;
        h.cpu.nmi_pending = c.nmi;
        ASSERT_EQ(mc6809_step(&h.cpu), 0);
        EXPECT_EQ(h.cpu.cycles, 3u + c.step_cycles);
        EXPECT_EQ(h.cpu.pc, c.pc);
        EXPECT_EQ(h.cpu.s, c.s);
        EXPECT_EQ(h.cpu.sync_waiting, 0);
        // A request that ends the wait is used up even if it was masked. Were it kept, it would
        // fire later, when the program clears the mask.
        EXPECT_EQ(h.cpu.firq_pending, 0);
        EXPECT_EQ(h.cpu.irq_pending, 0);
        EXPECT_EQ(h.cpu.nmi_pending, 0);
    }
}

// The counterpart to the SYNC case: here a request has to be able to interrupt, or the wait goes
// on and the request stays latched.
TEST(mc6809_interpreter, a_masked_request_leaves_cwai_waiting)
{
    mc6809_harness h;
    h.poke(0x4000, {0x3C, 0xFF});  // CWAI #$FF keeps both masks
    start(h, 0x50);
    h.cpu.nmi_pending = 1;  // not armed
    ASSERT_EQ(mc6809_step(&h.cpu), 0);
    h.cpu.firq_pending = 1;
    h.cpu.irq_pending = 1;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(mc6809_step(&h.cpu), 0);
    // The 21 cycles of CWAI plus one for each of the three idle steps.
    EXPECT_EQ(h.cpu.cycles, 24u);
    EXPECT_EQ(h.cpu.cwai_waiting, 1);
    // The sum of three flags is 3 only if none of them was consumed while the wait held.
    EXPECT_EQ(h.cpu.firq_pending + h.cpu.irq_pending + h.cpu.nmi_pending, 3);

    h.cpu.nmi_armed = 1;  // an armed NMI ends the wait without stacking again
    ASSERT_EQ(mc6809_step(&h.cpu), 0);
    // The counter has not moved since the last idle step, as with an IRQ that ends this wait.
    EXPECT_EQ(h.cpu.cycles, 24u);
    EXPECT_EQ(h.cpu.pc, 0x7000);
    // Still one frame of twelve bytes, the one that CWAI pushed at the start.
    EXPECT_EQ(h.cpu.s, 0x8000 - 12);
    EXPECT_EQ(h.cpu.cwai_waiting, 0);
}

TEST(mc6809_interpreter, the_cycle_counter_wraps)
{
    mc6809_harness h;
    h.poke(0x4000, {0x12});
    mc6809_load(h.cpu, base);
    // Set to the largest value so that the two cycles of the NOP pass the end: 0xFFFFFFFF + 2 is 1
    // modulo 2^32. Code that measures time has to use unsigned differences of this counter.
    h.cpu.cycles = 0xFFFFFFFF;
    ASSERT_EQ(mc6809_step(&h.cpu), 0);
    EXPECT_EQ(h.cpu.cycles, 1u);
}

TEST(mc6809_interpreter, stack_accesses_wrap_at_16_bits)
{
    mc6809_harness h;
    h.poke(0x4000, {0x34, 0x06});  // PSHS A,B
    mc6809_load(h.cpu, with(base, 0x4000, 0x1234, 0));
    // Set after the load, which would put S back to 0x6000. Each push decrements first, so B goes
    // to 0x0000 and A, after the wrap, to 0xFFFF.
    h.cpu.s = 0x0001;
    ASSERT_EQ(mc6809_step(&h.cpu), 0);
    EXPECT_EQ(h.log_text(), "F4000:34 F4001:06 W0000:34 WFFFF:12");
    EXPECT_EQ(h.cpu.s, 0xFFFF);
}

}  // namespace
