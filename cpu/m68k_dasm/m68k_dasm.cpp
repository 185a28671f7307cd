#include "cpu/m68k_dasm/m68k_dasm.h"

#include <cstdio>

// Until the instruction table exists every word lists as a plain data word.
unsigned m68k_dasm_disassemble_raw(char* destination, std::uint32_t, const unsigned char* opdata,
                                   const unsigned char*, unsigned cpu_type)
{
    if (cpu_type < 1 || cpu_type > 9 || !destination || !opdata)
        return 0;
    const unsigned word = (unsigned(opdata[0]) << 8) | opdata[1];
    std::snprintf(destination, 100, "dc.w $%04x; ILLEGAL", word);
    return 2;
}
