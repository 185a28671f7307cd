#!/usr/bin/env python3
"""Writes z80_steps.inc, the case labels of z80_core::tick, one per step number.

Each instruction is written as a list of ticks (machine cycles expanded tick by tick); the first tick
sits at the opcode's own step number, the rest are numbered consecutively. Run after editing:
    python3 cpu/z80/z80_steps_gen.py > cpu/z80/z80_steps.inc
"""

import sys

FIRST_FREE = 512
CB_REG, CB_MEM, DDCB = 1612, 1613, 1621
IM0, IM1, IM2, NMI = 1636, 1642, 1655, 1674
DD_FETCH, CB_FETCH, ED_FETCH, FETCH = 1685, 1700, 1703, 1706
LAST_STEP = 1708

WAIT = 'if (pins & z80_wait) break; '
D = 'z80_get_data(pins)'
A = 'hi(cpu.af)'

class T:
    """One tick: C++ statements and how the next step is chosen.

    nxt '+' continues with the next tick of the instruction (the last one goes to the boundary at
    step 0); 'x' means the code sets cpu.step itself, '{NEXT}' standing for the next tick's number."""

    def __init__(self, code='', nxt='+'):
        self.code = code
        self.nxt = nxt


def bnd(code=''):
    """The boundary tick with work of its own done before it."""
    return T(code + ' pins = boundary(cpu, pins);', 'x')


def rd(addr, latch):
    return [T(), T(WAIT + f'pins = mem_read(pins, {addr});'), T(latch)]


def wr(addr, value, after=''):
    return [T(), T(WAIT + f'pins = mem_write(pins, {addr}, {value});'), T(after)]


def ior(port, latch):
    return [T(), T(), T(WAIT + f'pins = io_read(pins, {port});'), T(latch)]


def iow(port, value, after=''):
    return [T(), T(f'pins = io_write(pins, {port}, {value});'), T(WAIT), T(after)]


def internal(n, code=''):
    return [T(code)] + [T() for _ in range(n - 1)]


def reg(r, indexed):
    """Getter and setter format of register r (0-7 without 6)."""
    pair = {0: 'cpu.bc', 1: 'cpu.bc', 2: 'cpu.de', 3: 'cpu.de', 4: 'cpu.hl', 5: 'cpu.hl', 7: 'cpu.af'}[r]
    if r in (4, 5) and indexed:
        pair = 'xy(cpu)'
    half = 'hi' if r in (0, 2, 4, 7) else 'lo'
    return f'{half}({pair})', f'set_{half}({pair}, {{}});'


def get(r, indexed=True):
    return reg(r, indexed)[0]


def put(r, value, indexed=True):
    return reg(r, indexed)[1].format(value)


RP = ['cpu.bc', 'cpu.de', 'xy(cpu)', 'cpu.sp']
RP2 = ['cpu.bc', 'cpu.de', 'xy(cpu)', 'cpu.af']
CC = ['!(lo(cpu.af) & zf)', '(lo(cpu.af) & zf)', '!(lo(cpu.af) & cf)', '(lo(cpu.af) & cf)',
      '!(lo(cpu.af) & pf)', '(lo(cpu.af) & pf)', '!(lo(cpu.af) & sf)', '(lo(cpu.af) & sf)']
ALU = ['add8(cpu, {}, 0);', 'add8(cpu, {}, cpu.af & cf);', 'sub8(cpu, {}, 0, true);',
       'sub8(cpu, {}, cpu.af & cf, true);', 'and8(cpu, {});', 'xor8(cpu, {});', 'or8(cpu, {});',
       'sub8(cpu, {}, 0, false);']
ROT_A = ['rlca(cpu);', 'rrca(cpu);', 'rla(cpu);', 'rra(cpu);', 'daa(cpu);', 'cpl(cpu);', 'scf(cpu);', 'ccf(cpu);']

def push_pc(after):
    return wr('--cpu.sp', 'hi(cpu.pc)') + wr('--cpu.sp', 'lo(cpu.pc)', after)


def read_wz():
    return rd('cpu.pc++', f'set_lo(cpu.wz, {D});') + rd('cpu.pc++', f'set_hi(cpu.wz, {D});')


def unprefixed(op):
    x, y, z, p, q = op >> 6, (op >> 3) & 7, op & 7, (op >> 4) & 3, (op >> 3) & 1
    if op in (0xCB, 0xDD, 0xED, 0xFD):
        return None  # prefixes are written by hand below
    if x == 0:
        if z == 0:
            if y == 0:
                return []
            if y == 1:
                return [bnd('std::swap(cpu.af, cpu.af_alt);')]
            if y == 2:
                return ([T('set_hi(cpu.bc, hi(cpu.bc) - 1);')] + rd('cpu.pc++', '')[:2] +
                        [T(f'cpu.data_latch = {D}; cpu.step = hi(cpu.bc) ? {{NEXT}} : 0;', 'x')] +
                        internal(5, 'cpu.pc += static_cast<int8_t>(cpu.data_latch); cpu.wz = cpu.pc;'))
            cond = 'true' if y == 3 else CC[y - 4]
            return (rd('cpu.pc++', '')[:2] +
                    [T(f'cpu.data_latch = {D}; cpu.step = {cond} ? {{NEXT}} : 0;', 'x')] +
                    internal(5, 'cpu.pc += static_cast<int8_t>(cpu.data_latch); cpu.wz = cpu.pc;'))
        if z == 1:
            if q == 0:
                return rd('cpu.pc++', f'set_lo({RP[p]}, {D});') + rd('cpu.pc++', f'set_hi({RP[p]}, {D});')
            return internal(7, f'add16(cpu, xy(cpu), {RP[p]});')
        if z == 2:
            if q == 0:
                if p < 2:
                    pair = RP[p]
                    return wr(pair, A, f'cpu.wz = store_pointer(cpu, {pair});')
                if p == 2:
                    return read_wz() + wr('cpu.wz++', 'lo(xy(cpu))') + wr('cpu.wz', 'hi(xy(cpu))')
                return read_wz() + wr('cpu.wz', A, 'cpu.wz = store_pointer(cpu, cpu.wz);')
            if p < 2:
                pair = RP[p]
                return rd(pair, f'set_hi(cpu.af, {D}); cpu.wz = {pair} + 1;')
            if p == 2:
                return read_wz() + rd('cpu.wz++', f'set_lo(xy(cpu), {D});') + rd('cpu.wz', f'set_hi(xy(cpu), {D});')
            return read_wz() + rd('cpu.wz++', f'set_hi(cpu.af, {D});')
        if z == 3:
            return internal(2, f'{RP[p]}{"++" if q == 0 else "--"};')
        if z in (4, 5):
            fn = 'inc8' if z == 4 else 'dec8'
            if y == 6:
                return (rd('cpu.effective_address', f'cpu.data_latch = {D};') +
                        [T(f'cpu.data_latch = {fn}(cpu, cpu.data_latch);')] +
                        wr('cpu.effective_address', 'cpu.data_latch'))
            return [bnd(put(y, f'{fn}(cpu, {get(y)})'))]
        if z == 6:
            if y == 6:
                return rd('cpu.pc++', f'cpu.data_latch = {D};') + wr('cpu.effective_address', 'cpu.data_latch')
            return rd('cpu.pc++', put(y, D))
        return [bnd(ROT_A[y])]
    if x == 1:
        if op == 0x76:
            return [T('cpu.pc--; pins |= z80_halt; pins = boundary(cpu, pins);', 'x')]
        if z == 6:
            return rd('cpu.effective_address', put(y, D, indexed=False))
        if y == 6:
            return wr('cpu.effective_address', get(z, indexed=False))
        if y == z:
            return []
        return [bnd(put(y, get(z)))]
    if x == 2:
        if z == 6:
            return rd('cpu.effective_address', ALU[y].format(D))
        return [bnd(ALU[y].format(get(z)))]
    # x == 3
    if z == 0:
        return ([T(f'cpu.step = {CC[y]} ? {{NEXT}} : 0;', 'x')] +
                rd('cpu.sp++', f'set_lo(cpu.wz, {D});') + rd('cpu.sp++', f'set_hi(cpu.wz, {D}); cpu.pc = cpu.wz;'))
    if z == 1:
        if q == 0:
            return rd('cpu.sp++', f'set_lo({RP2[p]}, {D});') + rd('cpu.sp++', f'set_hi({RP2[p]}, {D});')
        if p == 0:
            return rd('cpu.sp++', f'set_lo(cpu.wz, {D});') + rd('cpu.sp++', f'set_hi(cpu.wz, {D}); cpu.pc = cpu.wz;')
        if p == 1:
            return [bnd('std::swap(cpu.bc, cpu.bc_alt); std::swap(cpu.de, cpu.de_alt); std::swap(cpu.hl, cpu.hl_alt);')]
        if p == 2:
            return [bnd('cpu.pc = xy(cpu);')]
        return internal(2, 'cpu.sp = xy(cpu);')
    if z == 2:
        return (rd('cpu.pc++', f'set_lo(cpu.wz, {D});') +
                rd('cpu.pc++', f'set_hi(cpu.wz, {D}); if ({CC[y]}) cpu.pc = cpu.wz;'))
    if z == 3:
        if y == 0:
            return rd('cpu.pc++', f'set_lo(cpu.wz, {D});') + rd('cpu.pc++', f'set_hi(cpu.wz, {D}); cpu.pc = cpu.wz;')
        if y == 2:
            return (rd('cpu.pc++', f'cpu.data_latch = {D}; cpu.wz = store_pointer(cpu, cpu.data_latch);') +
                    iow('port_n(cpu)', A))
        if y == 3:
            return (rd('cpu.pc++', f'cpu.data_latch = {D}; cpu.wz = static_cast<uint16_t>(port_n(cpu) + 1);') +
                    ior('port_n(cpu)', f'set_hi(cpu.af, {D});'))
        if y == 4:
            return (rd('cpu.sp', f'set_lo(cpu.wz, {D});') + rd('cpu.sp + 1', f'set_hi(cpu.wz, {D});') + [T()] +
                    wr('cpu.sp + 1', 'hi(xy(cpu))') + wr('cpu.sp', 'lo(xy(cpu))') +
                    [T(), T('xy(cpu) = cpu.wz;')])
        if y == 5:
            return [bnd('std::swap(cpu.de, cpu.hl);')]
        if y == 6:
            return [bnd('cpu.iff1 = cpu.iff2 = false;')]
        return [T('pins = boundary_ei(cpu, pins);', 'x')]
    if z == 4:
        return (rd('cpu.pc++', f'set_lo(cpu.wz, {D});') + rd('cpu.pc++', '')[:2] +
                [T(f'set_hi(cpu.wz, {D}); cpu.step = {CC[y]} ? {{NEXT}} : 0;', 'x')] + [T()] +
                push_pc('cpu.pc = cpu.wz;'))
    if z == 5:
        if q == 0:
            return [T()] + wr('--cpu.sp', f'hi({RP2[p]})') + wr('--cpu.sp', f'lo({RP2[p]})')
        # p == 0: CALL nn
        return read_wz() + [T()] + push_pc('cpu.pc = cpu.wz;')
    if z == 6:
        return rd('cpu.pc++', ALU[y].format(D))
    return [T()] + push_pc(f'cpu.pc = cpu.wz = 0x{y * 8:02X};')


def ed(op):
    x, y, z, p, q = op >> 6, (op >> 3) & 7, op & 7, (op >> 4) & 3, (op >> 3) & 1
    rp = ['cpu.bc', 'cpu.de', 'cpu.hl', 'cpu.sp'][p]
    if x == 1:
        if z == 0:
            store = '' if y == 6 else put(y, 'value', indexed=False)
            return ior('cpu.bc', f'const uint8_t value = {D}; cpu.wz = cpu.bc + 1; in_flags(cpu, value); {store}')
        if z == 1:
            value = '0' if y == 6 else get(y, indexed=False)
            return iow('cpu.bc', value, 'cpu.wz = cpu.bc + 1;')
        if z == 2:
            return internal(7, f'{"sbc16" if q == 0 else "adc16"}(cpu, {rp});')
        if z == 3:
            if q == 0:
                return read_wz() + wr('cpu.wz++', f'lo({rp})') + wr('cpu.wz', f'hi({rp})')
            return read_wz() + rd('cpu.wz++', f'set_lo({rp}, {D});') + rd('cpu.wz', f'set_hi({rp}, {D});')
        if z == 4:
            return [bnd('neg(cpu);')]
        if z == 5:
            pulse = ' pins |= z80_reti;' if y != 0 else ''
            return (rd('cpu.sp++', f'set_lo(cpu.wz, {D});{pulse}') +
                    rd('cpu.sp++', f'set_hi(cpu.wz, {D}); cpu.pc = cpu.wz;') +
                    [T('pins = boundary(cpu, pins); cpu.iff1 = cpu.iff2;', 'x')])
        if z == 6:
            return [bnd(f'cpu.im = {[0, 0, 1, 2][y & 3]};')]
        if y == 0:
            return [T(f'set_hi(cpu.ir, {A});')]
        if y == 1:
            return [T(f'set_lo(cpu.ir, {A});')]
        if y == 2:
            return [T('ld_a_ir(cpu, hi(cpu.ir));')]
        if y == 3:
            return [T('ld_a_ir(cpu, lo(cpu.ir));')]
        if y in (4, 5):
            fn = 'rrd' if y == 4 else 'rld'
            return (rd('cpu.hl', f'cpu.data_latch = {D};') + internal(4, f'{fn}(cpu);') +
                    wr('cpu.hl', 'cpu.data_latch', 'cpu.wz = cpu.hl + 1;'))
        return []
    if x == 2 and z <= 3 and y >= 4:
        step = '++' if (y & 1) == 0 else '--'
        dec = y & 1
        repeat = y >= 6
        rewind = internal(5, 'cpu.pc -= 2; cpu.wz = cpu.pc + 1;') if repeat else []
        sign = '+' if dec == 0 else '-'
        more = 'const bool more = ' if repeat else ''
        again = lambda cond: f'cpu.step = ({cond}) ? {{NEXT}} : 0;' if repeat else 'cpu.step = 0;'
        if z == 0:
            return (rd('cpu.hl', f'cpu.data_latch = {D};') + wr('cpu.de', 'cpu.data_latch') +
                    [T(f'block_load(cpu, {dec});'), T(again('cpu.bc != 0'), 'x')] + rewind)
        if z == 1:
            return (rd('cpu.hl', f'cpu.data_latch = {D};') +
                    [T(f'block_compare(cpu, {dec});')] + internal(3) +
                    [T(again('cpu.bc != 0 && !(lo(cpu.af) & zf)'), 'x')] + rewind)
        if z == 2:
            k = '(lo(cpu.bc) + 1) & 0xFF' if dec == 0 else '(lo(cpu.bc) - 1) & 0xFF'
            return ([T()] +
                    ior('cpu.bc', f'cpu.data_latch = {D}; cpu.wz = cpu.bc {sign} 1; set_hi(cpu.bc, hi(cpu.bc) - 1);') +
                    wr('cpu.hl', 'cpu.data_latch')[:2] +
                    [T(f'cpu.hl{step}; {more}block_in_flags(cpu, cpu.data_latch, {k}); ' +
                       (again('more') if repeat else 'cpu.step = 0;'), 'x')] + rewind)
        return ([T('set_hi(cpu.bc, hi(cpu.bc) - 1);')] + rd('cpu.hl', f'cpu.data_latch = {D};') +
                iow('cpu.bc', 'cpu.data_latch')[:3] +
                [T(f'cpu.hl{step}; cpu.wz = cpu.bc {sign} 1; {more}block_out_flags(cpu, cpu.data_latch); ' +
                   (again('more') if repeat else 'cpu.step = 0;'), 'x')] + rewind)
    return []


def fixed():
    refresh = 'pins = refresh(cpu, pins);'
    ack = 'pins |= z80_m1 | z80_iorq;'
    seqs = {}
    seqs[CB_REG] = [bnd('cb_register(cpu);')]
    seqs[CB_MEM] = (rd('cpu.effective_address', f'cpu.data_latch = {D};') +
                    [T('cpu.step = cb_memory(cpu, hi(cpu.wz)) ? {NEXT} : 0;', 'x')] +
                    wr('cpu.effective_address', 'cpu.data_latch'))
    # Step 203 (CB after DD/FD) is tick 1 of the displacement read.
    seqs[DDCB] = ([T(WAIT + 'pins = mem_read(pins, cpu.pc++);'),
                   T(f'cpu.effective_address += static_cast<int8_t>({D}); cpu.wz = cpu.effective_address;')] +
                  rd('cpu.pc++', f'cpu.opcode = {D};') + internal(2) +
                  rd('cpu.effective_address', f'cpu.data_latch = {D};') +
                  [T('cpu.step = cb_memory(cpu, hi(cpu.wz)) ? {NEXT} : 0;', 'x')] +
                  wr('cpu.effective_address', 'cpu.data_latch'))
    clear = 'cpu.iff1 = cpu.iff2 = false;'
    seqs[IM0] = [T(clear), T(ack), T(WAIT + f'cpu.opcode = {D};'), T(refresh),
                 T('cpu.effective_address = cpu.hl; cpu.step = cpu.opcode;', 'x')]
    seqs[IM1] = [T(clear), T(ack), T(WAIT), T(refresh)] + internal(2) + push_pc('cpu.pc = cpu.wz = 0x0038;')
    seqs[IM2] = ([T(clear), T(ack), T(WAIT + f'cpu.data_latch = {D};'), T(refresh)] + internal(2) +
                 push_pc('cpu.wz = static_cast<uint16_t>((hi(cpu.ir) << 8) | cpu.data_latch);') +
                 rd('cpu.wz++', f'cpu.data_latch = {D};') +
                 rd('cpu.wz', f'cpu.pc = cpu.wz = static_cast<uint16_t>(({D} << 8) | cpu.data_latch);'))
    seqs[NMI] = [T(WAIT + 'cpu.iff1 = false;'), T(refresh)] + internal(2) + push_pc('cpu.pc = cpu.wz = 0x0066;')
    seqs[DD_FETCH] = ([T(WAIT + f'cpu.opcode = {D};'), T(refresh),
                       T('cpu.effective_address = xy(cpu); '
                         'cpu.step = z80_core::hl_operand_table[cpu.opcode] ? {NEXT} : cpu.opcode;', 'x'),
                       T(), T(WAIT + 'pins = mem_read(pins, cpu.pc++);'),
                       T(f'cpu.effective_address += static_cast<int8_t>({D}); cpu.wz = cpu.effective_address;'),
                       T(), T('if (cpu.opcode == 0x36) { ' + WAIT + 'pins = mem_read(pins, cpu.pc++); }'),
                       T(f'if (cpu.opcode == 0x36) cpu.data_latch = {D};'), T(),
                       T('cpu.step = cpu.opcode == 0x36 ? {NEXT} : cpu.opcode;', 'x')] +
                      wr('cpu.effective_address', 'cpu.data_latch'))
    seqs[CB_FETCH] = [T(WAIT + f'cpu.opcode = {D};'), T(refresh),
                      T(f'if ((cpu.opcode & 7) == 6) {{ cpu.effective_address = cpu.hl; cpu.step = {CB_MEM}; }} '
                        f'else {{ cpu.step = {CB_REG}; }}', 'x')]
    seqs[ED_FETCH] = [T(WAIT + f'cpu.opcode = {D};'), T(refresh), T('cpu.step = 256 + cpu.opcode;', 'x')]
    seqs[FETCH] = [T(WAIT + f'cpu.opcode = {D};'), T(refresh),
                   T('cpu.effective_address = cpu.hl; cpu.step = cpu.opcode;', 'x')]
    return seqs


def prefix_steps():
    fetch = 'pins = fetch(pins, cpu.pc++);'
    return {
        # After DD/FD this is tick 1 of the displacement read of DDCB/FDCB.
        0xCB: [T(f'if (cpu.index_select != 0) {{ cpu.step = {DDCB}; break; }} '
                 f'cpu.in_prefix = true; {fetch} cpu.step = {CB_FETCH};', 'x')],
        0xDD: [T(f'cpu.index_select = 1; cpu.in_prefix = true; {fetch} cpu.step = {DD_FETCH};', 'x')],
        0xED: [T(f'cpu.index_select = 0; cpu.in_prefix = true; {fetch} cpu.step = {ED_FETCH};', 'x')],
        0xFD: [T(f'cpu.index_select = 2; cpu.in_prefix = true; {fetch} cpu.step = {DD_FETCH};', 'x')],
    }


def statements(code):
    """Splits code into its top-level statements."""
    parts, depth, start = [], 0, 0
    for i, ch in enumerate(code):
        depth += {'{': 1, '}': -1}.get(ch, 0)
        if depth == 0 and (ch == ';' or (ch == '}' and not code.startswith(' else', i + 1))):
            parts.append(code[start:i + 1].strip())
            start = i + 1
    rest = code[start:].strip()
    return [p for p in parts + [rest] if p]


def main():
    cases = {}
    free = FIRST_FREE

    def place(base, ticks, consecutive=False):
        nonlocal free
        if not ticks:
            cases[base] = 'pins = boundary(cpu, pins);'
            return
        if consecutive:
            numbers = [base + i for i in range(len(ticks))]
        else:
            numbers = [base] + list(range(free, free + len(ticks) - 1))
            free += len(ticks) - 1
        for i, tick in enumerate(ticks):
            nxt = numbers[i + 1] if i + 1 < len(ticks) else 0
            code = tick.code.replace('{NEXT}', str(nxt))
            if tick.nxt == '+':
                code += f' cpu.step = {nxt};'
            assert numbers[i] not in cases, numbers[i]
            cases[numbers[i]] = code.strip()

    prefixes = prefix_steps()
    for op in range(256):
        ticks = unprefixed(op)
        place(op, prefixes[op] if ticks is None else ticks)
    for op in range(256):
        place(256 + op, ed(op))
    assert free <= CB_REG, free
    for base, ticks in sorted(fixed().items()):
        place(base, ticks, consecutive=True)
    assert max(cases) <= LAST_STEP
    out = sys.stdout
    out.write('// Generated by cpu/z80/z80_steps_gen.py: one case per step number of z80_core::tick.\n')
    out.write(f'// Steps {free}-{CB_REG - 1} are unused.\n')
    for number in sorted(cases):
        line = f'case {number}: {{ {cases[number]} }} break;'
        if len(line) <= 118:
            out.write(line + '\n')
            continue
        out.write(f'case {number}: {{\n')
        for statement in statements(cases[number]):
            out.write(f'  {statement}\n')
        out.write('} break;\n')


main()
