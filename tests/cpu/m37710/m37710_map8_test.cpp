// The plain opcode map of the two 8-bit-accumulator table sets, cell by cell as the manual prints it:
// mnemonic, operand form and cycle code ("4+d/3+d" is M1X0/M1X1). Every cell is run in both sets three times
// (DPR's low byte 0 with the index registers 0; DPR's low byte set; X = Y = 0xFF, which crosses every indexed
// page) and must charge its count and, unless it changes the flow, advance PC by the length of its form.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <sstream>
#include <string>

#include "tests/cpu/m37710/m37710_cases.h"

namespace {

using access = m37710_test_access;
using namespace m37710_status;

// clang-format off
const std::array<std::array<const char*, 16>, 16> plain_map = {{
    {"BRK 15", "ORA (d,X) 6", "(none) 2", "ORA d,S 4", "SEB #,d 5+d", "ORA d 3+d", "ASL d 5+d", "ORA [d] 6+d",
     "PHP 3", "ORA # 2", "ASL A 2", "PHD 4", "SEB #,a 6", "ORA a 4", "ASL a 6", "ORA al 5"},
    {"BPL r 3", "ORA (d),Y 5+d+p", "ORA (d) 5+d", "ORA (d,S),Y 7", "CLB #,d 5+d", "ORA d,X 4", "ASL d,X 6",
     "ORA [d],Y 6+d", "CLC 2", "ORA a,Y 4+p", "DEC A 2", "TAS 2", "CLB #,a 6", "ORA a,X 4+p", "ASL a,X 7+p",
     "ORA al,X 5"},
    {"JSR a 5", "AND (d,X) 6", "JSR al 8", "AND d,S 4", "BBS #,d,r 3+d", "AND d 3+d", "ROL d 5+d", "AND [d] 6+d",
     "PLP 4", "AND # 2", "ROL A 2", "PLD 5", "BBS #,a,r 4", "AND a 4", "ROL a 6", "AND al 5"},
    {"BMI r 2", "AND (d),Y 5+d+p", "AND (d) 5+d", "AND (d,S),Y 7", "BBC #,d,r 3+d", "AND d,X 4", "ROL d,X 6",
     "AND [d],Y 6+d", "SEC 2", "AND a,Y 4+p", "INC A 2", "TSA 2", "BBC #,a,r 4", "AND a,X 4+p", "ROL a,X 7+p",
     "AND al,X 5"},
    {"RTI 8", "EOR (d,X) 6", "prefix -", "EOR d,S 4", "MVP blk 7", "EOR d 3+d", "LSR d 5+d", "EOR [d] 6+d",
     "PHA 3", "EOR # 2", "LSR A 2", "PHG 3", "JMP a 3", "EOR a 4", "LSR a 6", "EOR al 5"},
    {"BVC r 3", "EOR (d),Y 5+d+p", "EOR (d) 5+d", "EOR (d,S),Y 7", "MVN blk 7", "EOR d,X 4", "LSR d,X 6",
     "EOR [d],Y 6+d", "CLI 2", "EOR a,Y 4+p", "PHY 4/3", "TAD 2", "JMP al 4", "EOR a,X 4+p", "LSR a,X 7+p",
     "EOR al,X 5"},
    {"RTS 6", "ADC (d,X) 6", "PER rl 6", "ADC d,S 4", "LDM #,d 3+d", "ADC d 3+d", "ROR d 5+d", "ADC [d] 6+d",
     "PLA 4", "ADC # 2", "ROR A 2", "RTL 6", "JMP (a) 5", "ADC a 4", "ROR a 6", "ADC al 5"},
    {"BVS r 2", "ADC (d),Y 5+d+p", "ADC (d) 5+d", "ADC (d,S),Y 7", "LDM #,d,X 4", "ADC d,X 4", "ROR d,X 6",
     "ADC [d],Y 6+d", "SEI 2", "ADC a,Y 4+p", "PLY 5/4", "TDA 2", "JMP (a,X) 5", "ADC a,X 4+p", "ROR a,X 7+p",
     "ADC al,X 5"},
    {"BRA r 3", "STA (d,X) 6", "BRA rl 4", "STA d,S 4", "STY d 4+d/3+d", "STA d 3+d", "STX d 4+d/3+d",
     "STA [d] 6+d", "DEY 2", "prefix -", "TXA 2", "PHT 3", "STY a 5/4", "STA a 4", "STX a 5/4", "STA al 5"},
    {"BCC r 3", "STA (d),Y 5+d+p", "STA (d) 5+d", "STA (d,S),Y 7", "STY d,X 5/4", "STA d,X 4", "STX d,Y 5/4",
     "STA [d],Y 6+d", "TYA 2", "STA a,Y 5+p", "TXS 2", "TXY 2", "LDM #,a 4", "STA a,X 5+p", "LDM #,a,X 4+p",
     "STA al,X 5"},
    {"LDY # 3/2", "LDA (d,X) 6", "LDX # 3/2", "LDA d,S 4", "LDY d 4+d/3+d", "LDA d 3+d", "LDX d 4+d/3+d",
     "LDA [d] 6+d", "TAY 2", "LDA # 2", "TAX 2", "PLT 4", "LDY a 5/4", "LDA a 4", "LDX a 5/4", "LDA al 5"},
    {"BCS r 2", "LDA (d),Y 5+d+p", "LDA (d) 5+d", "LDA (d,S),Y 7", "LDY d,X 5/4", "LDA d,X 4", "LDX d,Y 5/4",
     "LDA [d],Y 6+d", "CLV 2", "LDA a,Y 4+p", "TSX 2", "TYX 2", "LDY a,X 5+p/4+p", "LDA a,X 4+p",
     "LDX a,Y 5+p/4+p", "LDA al,X 5"},
    {"CPY # 3/2", "CMP (d,X) 6", "CLP # 3", "CMP d,S 4", "CPY d 4+d/3+d", "CMP d 3+d", "DEC d 5+d",
     "CMP [d] 6+d", "INY 2", "CMP # 2", "DEX 2", "WIT end", "CPY a 5/4", "CMP a 4", "DEC a 6", "CMP al 5"},
    {"BNE r 3", "CMP (d),Y 5+d+p", "CMP (d) 5+d", "CMP (d,S),Y 7", "PEI d 6+d", "CMP d,X 4", "DEC d,X 6",
     "CMP [d],Y 6+d", "CLM 3", "CMP a,Y 4+p", "PHX 4/3", "STP end", "JMP [a] 6", "CMP a,X 4+p", "DEC a,X 7+p",
     "CMP al,X 5"},
    {"CPX # 3/2", "SBC (d,X) 6", "SEP # 3", "SBC d,S 4", "CPX d 4+d/3+d", "SBC d 3+d", "INC d 5+d",
     "SBC [d] 6+d", "INX 2", "SBC # 2", "NOP 2", "PSH # 16", "CPX a 5/4", "SBC a 4", "INC a 6", "SBC al 5"},
    {"BEQ r 2", "SBC (d),Y 5+d+p", "SBC (d) 5+d", "SBC (d,S),Y 7", "PEA # 5", "SBC d,X 4", "INC d,X 6",
     "SBC [d],Y 6+d", "SEM 3", "SBC a,Y 4+p", "PLX 5/4", "PUL # 20", "JSR (a,X) 7", "SBC a,X 4+p",
     "INC a,X 7+p", "SBC al,X 5"},
}};
// clang-format on

// Branches taken (flags all clear) are written with their taken count, BRK with its entry; PSH and PUL with
// the selection byte 0x03 (A and B). Every operand byte is 0x03 and every byte in memory 0x01, so BBS and BBC
// (mask 3 over the byte 1) never branch and no block move has anything to copy.
struct cell {
    std::string mnemonic, form;
    int cycles[2] = {};      // M1X0, M1X1; -1 for "end"
    bool direct = false;     // +d
    bool page = false;       // +p
};

cell parse(const char* text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    cell c;
    c.mnemonic = words.front();
    c.form = words.size() == 3 ? words[1] : "";
    const std::string code = words.back();
    if (code == "-")
        return c;
    const auto slash = code.find('/');
    const std::string parts[2] = {code.substr(0, slash), slash == std::string::npos ? code : code.substr(slash + 1)};
    for (int i = 0; i < 2; ++i)
        c.cycles[i] = parts[i] == "end" ? -1 : std::stoi(parts[i]);
    c.direct = code.find("+d") != std::string::npos;
    c.page = code.find("+p") != std::string::npos;
    return c;
}

// Bytes of the instruction after the opcode; -1 where the instruction leaves for elsewhere.
int operand_length(const cell& c, bool wide_index)
{
    static const std::set<std::string> flow = {"BRK", "BPL", "BMI", "BVC", "BVS", "BRA", "BCC", "BCS", "BNE",
                                               "BEQ", "JSR", "JMP", "RTS", "RTL", "RTI", "WIT", "STP"};
    if (flow.count(c.mnemonic))
        return -1;
    if (c.form == "#") {
        if (c.mnemonic == "LDX" || c.mnemonic == "LDY" || c.mnemonic == "CPX" || c.mnemonic == "CPY")
            return wide_index ? 2 : 1;
        return c.mnemonic == "PEA" ? 2 : 1;
    }
    if (c.form.empty() || c.form == "A")
        return 0;
    if (c.form == "a" || c.form == "a,X" || c.form == "a,Y" || c.form == "rl" || c.form == "blk" ||
        c.form == "#,d" || c.form == "#,d,X")
        return 2;
    if (c.form == "al" || c.form == "al,X" || c.form == "#,a" || c.form == "#,a,X" || c.form == "#,d,r")
        return 3;
    if (c.form == "#,a,r")
        return 4;
    return 1;  // the direct and stack-relative forms
}

TEST(M37710Map8, EveryPlainCellChargesItsCountAndHasItsLength)
{
    m37710_rig rig;
    std::fill(rig.memory.begin(), rig.memory.end(), 0x01);
    int checked = 0;
    capture_stderr([&] {  // BRK reports itself
        for (int opcode = 0; opcode < 256; ++opcode) {
            const cell c = parse(plain_map[opcode >> 4][opcode & 15]);
            if (c.mnemonic == "prefix")
                continue;
            for (int mode : {m37710_m1x0, m37710_m1x1}) {
                const bool wide_index = mode == m37710_m1x0;
                for (int pass = 0; pass < 3; ++pass) {
                    SCOPED_TRACE(testing::Message() << std::hex << opcode << " " << plain_map[opcode >> 4][opcode & 15]
                                                    << (wide_index ? " M1X0" : " M1X1") << " pass " << pass);
                    rig.put(0xC000, {static_cast<std::uint8_t>(opcode), 0x03, 0x03, 0x03, 0x03});
                    rig.boot();
                    auto& cpu = *rig.cpu;
                    access::set_status(cpu, static_cast<std::uint8_t>(M | (wide_index ? 0 : X)));
                    access::s(cpu) = 0x1000;
                    access::dpr(cpu) = pass == 1 ? 0x1001 : 0x1000;
                    access::dt(cpu) = 0x010000;
                    access::x(cpu) = access::y(cpu) = pass == 2 ? 0xFF : 0;
                    const int base = c.cycles[wide_index ? 0 : 1];
                    const int expected = base < 0 ? 1 : base + (pass == 1 && c.direct) + (pass == 2 && c.page);
                    EXPECT_EQ(rig.run(1), expected);
                    const int length = operand_length(c, wide_index);
                    if (length >= 0) {
                        EXPECT_EQ(cpu.get_register(1), 0xC001u + length);
                    }
                    // Stores and read-modify-writes must not leave their marks for the next cell.
                    for (const bus_event& e : rig.log) {
                        if (e.kind == bus_kind::write8 || e.kind == bus_kind::write16)
                            rig.memory[e.address] = rig.memory[(e.address + 1) & 0xFFFFFF] = 0x01;
                    }
                    ++checked;
                }
            }
        }
    });
    EXPECT_EQ(checked, 254 * 2 * 3);
}

}  // namespace
