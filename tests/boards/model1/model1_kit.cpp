#include "tests/boards/model1/model1_kit.h"

#include <stdexcept>

namespace model1_kit {

namespace {

// Sizes in bytes. kit_file pads contents to exactly the row's size and the CRC covers the padding
// too.
constexpr std::size_t k128 = 0x20000, k512 = 0x80000, m2 = 0x200000;

// The function-table files of vf, swa and wingwar.
void add_function_tables(std::vector<row>& rows)
{
    // vformula_rows lists the same seven sizes and CRCs itself, because four of the names differ
    // there, such as opr14744.bin for opr-14744.58.
    rows.insert(rows.end(), {{"opr14742.bin", k128, 0x446a1085}, {"opr14743.bin", k128, 0xe8953554},
                             {"opr-14744.58", k128, 0x730ea9e0}, {"opr-14745.59", k128, 0x4c934d96},
                             {"opr-14746.62", k128, 0x2a266cbd}, {"opr-14747.63", k128, 0xa4ad5e19},
                             {"opr14748.bin", k128, 0x4a532cb8}});
}

std::vector<row> vformula_rows()
{
    return {{"epr-15638.14", k512, 0xb9db21a2}, {"epr-15639.15", k512, 0x4c3796f5}, {"epr-15623.4", k128, 0x155fa5be},
            {"epr-15622.5", k128, 0x18007f6f},  {"epr-15641.6", k512, 0xbf01e4d5},  {"epr-15640.7", k512, 0x3e6d83dc},
            {"mpr-14884.8", k512, 0x6cf9c026},  {"mpr-14885.9", k512, 0xf65c9262},  {"mpr-14886.10", k512, 0x92868734},
            {"mpr-14887.11", k512, 0x10c7c636}, {"mpr-14888.12", k512, 0x04bfdc5b}, {"mpr-14889.13", k512, 0xc49f0486},
            {"epr-14870a.7", k128, 0x919d9b75}, {"mpr-14873.32", m2, 0xb1965190},   {"mpr-14876.4", m2, 0xba6b2327},
            {"mpr-14890.26", m2, 0xdcbe006b},   {"mpr-14891.27", m2, 0x25832b38},   {"mpr-14892.28", m2, 0x5136f3ba},
            {"mpr-14893.29", m2, 0x1c531ada},   {"mpr-14894.30", m2, 0x830a71bc},   {"mpr-14895.31", m2, 0xaf027ac5},
            {"mpr-14896.32", m2, 0x382091dc},   {"mpr-14897.33", m2, 0x74873195},   {"mpr-14898.39", k512, 0x61da2bb6},
            {"mpr-14899.40", k512, 0x2cd58bee}, {"mpr-14900.41", k512, 0xaa7c017d}, {"mpr-14901.42", k512, 0x175b7a9a},
            {"opr14742.bin", k128, 0x446a1085}, {"opr14743.bin", k128, 0xe8953554}, {"opr14744.bin", k128, 0x730ea9e0},
            {"opr14745.bin", k128, 0x4c934d96}, {"opr14746.bin", k128, 0x2a266cbd}, {"opr14747.bin", k128, 0xa4ad5e19},
            {"opr14748.bin", k128, 0x4a532cb8}, {"epr-15624.17", k128, 0x9b3ba315}, {"epr-14869.25", 0x10000, 0x6187cd7a},
            {"vr_defaults.nv", 0x100, 0x5ccdc835}, {"vr-tgp.bin", 0x2000, 0x3de33c7f}};
}

std::vector<row> vf_rows()
{
    std::vector<row> rows{
        {"epr-16082.14", k512, 0xb23f22ee}, {"epr-16083.15", k512, 0xd12c77f8}, {"epr-16080.4", k128, 0x3662e1a5},
        {"epr-16081.5", k128, 0x6dec06ce},  {"mpr-16084.6", k512, 0x483f453b},  {"mpr-16085.7", k512, 0x5fa01277},
        {"mpr-16086.8", k512, 0xdeac47a1},  {"mpr-16087.9", k512, 0x7a64daac},  {"mpr-16088.10", k512, 0xfcda2d1e},
        {"mpr-16089.11", k512, 0x39befbe0}, {"mpr-16090.12", k512, 0x90c76831}, {"mpr-16091.13", k512, 0x53115448},
        {"epr-16120.7", k128, 0x2bff8378},  {"epr-16121.8", k128, 0xff6723f9},  {"mpr-16122.32", m2, 0x568bc64e},
        {"mpr-16123.33", m2, 0x15d78844},   {"mpr-16124.4", m2, 0x45520ba1},    {"mpr-16125.5", m2, 0x9b4998b6},
        {"mpr-16096.26", m2, 0xa92b0bf3},   {"mpr-16097.27", m2, 0x0232955a},   {"mpr-16098.28", m2, 0xcf2e1b84},
        {"mpr-16099.29", m2, 0x20e46854},   {"mpr-16100.30", m2, 0xe13e983d},   {"mpr-16101.31", m2, 0x0dbed94d},
        {"mpr-16102.32", m2, 0x4cb41fb6},   {"mpr-16103.33", m2, 0x526d1c76}};
    add_function_tables(rows);
    rows.insert(rows.end(), {{"315-5724.bin", 0x2000, 0x4b4f330e}, {"epr-14869b.25", 0x10000, 0x2d093304}});
    return rows;
}

std::vector<row> swa_rows()
{
    // A single 512 KiB file, epr-16668.5, stands where the other sets have two of 128 KiB, so
    // top_files gives this kind one entry that starts lower, at 0xF80000.
    std::vector<row> rows{
        {"epr-16669.14", k512, 0x52e5e7e4}, {"epr-16670.15", k512, 0x1e7ecabd}, {"epr-16668.5", k512, 0x9e112425},
        {"epr-16470.7", k128, 0x7da18cf7},  {"mpr-16486.32", m2, 0x7df50533},   {"mpr-16487.33", m2, 0x31b28dfa},
        {"mpr-16484.4", m2, 0x9d4c334d},    {"mpr-16485.5", m2, 0x95aadcad},    {"epr-16471.2", k128, 0xf4ee84a4},
        {"mpr-16514.57", m2, 0x3175b0be},   {"mpr-16515.58", m2, 0x3114d748},   {"mpr-16476.26", m2, 0xd48609ae},
        {"mpr-16477.27", m2, 0xb979b082},   {"mpr-16478.28", m2, 0x80c780f7},   {"mpr-16479.29", m2, 0xe43183b3},
        {"mpr-16480.30", m2, 0x3185547a},   {"mpr-16481.31", m2, 0xce8d76fe},   {"mpr-16472.39", k512, 0x5a0d7553},
        {"mpr-16473.40", k512, 0x876c5399}, {"mpr-16474.41", k512, 0x5864a26f}, {"mpr-16475.42", k512, 0xb9266be9}};
    add_function_tables(rows);
    rows.insert(rows.end(), {{"315-5711.bin", 0x2000, 0xc5ddb8fc}, {"epr-14869b.25", 0x10000, 0x2d093304}});
    return rows;
}

std::vector<row> wingwar_rows()
{
    std::vector<row> rows{
        {"epr-16729.14", k512, 0x7edec2cc}, {"epr-16730.15", k512, 0xbab24dee}, {"epr-16953.4", k128, 0xc821a920},
        {"epr-16952.5", k128, 0x03a3ecc5},  {"mpr-16738.6", k512, 0x51518ffa},  {"mpr-16737.7", k512, 0x37b1379c},
        {"mpr-16736.8", k512, 0x10b6a025},  {"mpr-16735.9", k512, 0xc82fd198},  {"mpr-16734.10", k512, 0xf76371c1},
        {"mpr-16733.11", k512, 0xe105847b}, {"epr-17126.7", k128, 0x50178e40},  {"epr-16752.8", k128, 0x6541c48f},
        {"mpr-16753.32", m2, 0x324a8333},   {"mpr-16754.33", m2, 0x144f3cf5},   {"mpr-16755.4", m2, 0x4baaf878},
        {"mpr-16756.5", m2, 0xd9c40672},    {"mpr-16743.26", m2, 0xa710d33c},   {"mpr-16744.27", m2, 0xde796e1f},
        {"mpr-16745.28", m2, 0x905b689c},   {"mpr-16746.29", m2, 0x163b312e},   {"mpr-16747.30", m2, 0x7353bb12},
        {"mpr-16748.31", m2, 0x8ce98d3a},   {"mpr-16749.32", m2, 0x0e36dc1a},   {"mpr-16750.33", m2, 0xe4f0b98d},
        {"mpr-16741.39", k512, 0x84b2ffd8}, {"mpr-16742.40", k512, 0xe9cc12bb}, {"mpr-16739.41", k512, 0x6c73e98f},
        {"mpr-16740.42", k512, 0x44b31007}};
    add_function_tables(rows);
    // The same TGP program file as in the swa set. This list has no I/O program, and
    // io_program_file names none for kind 4.
    rows.push_back({"315-5711.bin", 0x2000, 0xc5ddb8fc});
    return rows;
}

}  // namespace

const std::vector<row>& rows(model1_set_kind kind)
{
    // Built once, on the first call, so the references that rows and find_row return stay valid
    // between calls. The empty entry 0 lets kinds 1 to 4 serve as indexes.
    static const std::vector<row> sets[5] = {{}, vformula_rows(), vf_rows(), swa_rows(), wingwar_rows()};
    if (kind < 1 || kind > 4)
        throw std::invalid_argument("no Model 1 set of that kind");
    return sets[kind];
}

// An unknown name throws, so a misspelt file name ends the test instead of yielding a made-up
// file.
const row& find_row(model1_set_kind kind, const std::string& name)
{
    for (const row& r : rows(kind))
        if (name == r.name)
            return r;
    throw std::out_of_range("no file " + name + " in the set");
}

// The file that ends at the top of the V60's space. kit_file keeps the forged bytes out of its
// last 16 bytes.
const char* reset_file(model1_set_kind kind)
{
    static const char* const files[5] = {"", "epr-15622.5", "epr-16081.5", "epr-16668.5", "epr-16952.5"};
    return kind >= 1 && kind <= 4 ? files[kind] : "";
}

bytes kit_file(model1_set_kind kind, const std::string& name, const bytes& content, std::size_t forge_at)
{
    const row& r = find_row(kind, name);
    if (content.size() > r.size)
        throw std::invalid_argument(name + ": contents larger than the file");
    // SIZE_MAX stands for no place named by the caller.
    const bool named = forge_at != SIZE_MAX;
    // By default the last four bytes are forged. In the reset file they move 16 bytes down: for
    // one of 0x20000 bytes at 0xFE0000 they are at 0xFFFFEC to 0xFFFFEF, and 0xFFFFF0 and up stay
    // as given.
    if (!named)
        forge_at = r.size - (name == reset_file(kind) ? 20 : 4);
    // Contents may reach right up to the forged bytes but not into them. With a named place there
    // is no such check, as contents may lie on both sides of it; the caller has to keep those four
    // bytes free.
    if (!named && content.size() > forge_at)
        throw std::invalid_argument(name + ": contents cover the forged bytes; name a place for them");
    bytes data = content;
    data.resize(r.size, 0);
    // Forging comes last, since a later change to any other byte would spoil the CRC again.
    board_kit::forge_crc_at(data, forge_at, r.crc);
    return data;
}

// Goes by the table, not by the maps: a file without given contents is zeros apart from the forged
// bytes, and an entry whose name isn't in the set has no effect.
rom_set complete_set(model1_set_kind kind, const contents& given, const forge_places& forge_at)
{
    rom_set set;
    for (const row& r : rows(kind)) {
        const auto content = given.find(r.name);
        const auto place = forge_at.find(r.name);
        set.add(r.name, kit_file(kind, r.name, content == given.end() ? bytes{} : content->second,
                                 place == forge_at.end() ? SIZE_MAX : place->second));
    }
    return set;
}

// The name of the zip or folder comes from the set kind, and the returned path is what a test
// passes to the program.
std::filesystem::path write_set(const rom_set& set, model1_set_kind kind, const std::filesystem::path& dir, bool zip)
{
    const std::string name = model1_set_name(kind);
    return zip ? set.write_zip(dir / (name + ".zip")) : set.write_folder(dir / name);
}

// Splits a kind 1 set in two: the named files move to a parent called vr, and the rest is written
// beside it. The set is taken by value because files are dropped from it, and each is copied to
// the parent before its drop. The two halves may differ in form, one a zip and the other a folder.
std::filesystem::path write_with_parent(rom_set set, const std::filesystem::path& dir,
                                        const std::vector<std::string>& parent_files, bool zip, bool parent_zip)
{
    rom_set parent;
    for (const std::string& name : parent_files) {
        parent.add(name, set.at(name));
        set.drop(name);
    }
    if (parent_zip)
        parent.write_zip(dir / "vr.zip");
    else
        parent.write_folder(dir / "vr");
    return write_set(set, 1, dir, zip);
}

namespace {

// A program file and the V60 address of its first byte.
struct program_file {
    const char* name;
    uint32_t base;
};

// The files below the reset file that hold the top of the V60's space, highest first.
std::vector<program_file> top_files(model1_set_kind kind)
{
    // The files of a kind adjoin and end at 0xFFFFFF: 0xFC0000 plus 0x20000 is 0xFE0000, and
    // 0xFE0000 plus 0x20000 is 0x1000000. The bases and the table's sizes have to agree, as
    // boot_set finds a file by both.
    switch (kind) {
    case 1: return {{"epr-15622.5", 0xFE0000}, {"epr-15623.4", 0xFC0000}};
    case 2: return {{"epr-16081.5", 0xFE0000}, {"epr-16080.4", 0xFC0000}};
    case 3: return {{"epr-16668.5", 0xF80000}};
    case 4: return {{"epr-16952.5", 0xFE0000}, {"epr-16953.4", 0xFC0000}};
    default: return {};
    }
}

const char* tgp_program_file(model1_set_kind kind)
{
    static const char* const files[5] = {"", "vr-tgp.bin", "315-5724.bin", "315-5711.bin", "315-5711.bin"};
    return kind >= 1 && kind <= 4 ? files[kind] : "";
}

const char* io_program_file(model1_set_kind kind)
{
    return kind == 1 ? "epr-14869.25" : kind == 2 || kind == 3 ? "epr-14869b.25" : "";
}

}  // namespace

// Gathers all contents and forge places first and builds the files only then, because a CRC can be
// forged only over final contents.
rom_set boot_set(model1_set_kind kind, const boot_program& program)
{
    contents given;
    forge_places forge_at;
    const std::vector<program_file> files = top_files(kind);
    for (const program_file& file : files) {
        const std::size_t size = find_row(kind, file.name).size;
        given[file.name].assign(size, 0);
        // Each base is a multiple of its file's size, so this is the address modulo the size: each
        // top file gets its forged bytes at an offset within its own range, even if the address
        // lies in the other one.
        forge_at[file.name] = (boot_forge_address - file.base) % size;
    }
    for (const auto& [address, code] : program.code) {
        // The file is looked up for each byte, so a block may run across two files. For kind 1,
        // the byte at 0xFDFFFF goes to offset 0x1FFFF of epr-15623.4 and the next to offset 0 of
        // epr-15622.5.
        for (std::size_t i = 0; i < code.size(); ++i) {
            const uint32_t a = address + static_cast<uint32_t>(i);
            const program_file* file = nullptr;
            for (const program_file& f : files)
                if (a >= f.base && a < f.base + find_row(kind, f.name).size)
                    file = &f;
            if (!file)
                throw std::invalid_argument("code outside the top program files");
            // Forging would overwrite code placed here without a word, so the overlap is refused
            // instead.
            const std::size_t offset = a - file->base;
            if (offset >= forge_at[file->name] && offset < forge_at[file->name] + 4)
                throw std::invalid_argument("code covers the forged bytes");
            given[file->name][offset] = code[i];
        }
    }
    if (!program.tgp_program.empty()) {
        given[tgp_program_file(kind)] = program.tgp_program;
        // The TGP files are 0x2000 bytes long, so the forged bytes take 0x1FF0 to 0x1FF3 and a
        // program has to leave those free.
        forge_at[tgp_program_file(kind)] = 0x1FF0;
    }
    if (!program.io_program.empty())
        given[io_program_file(kind)] = program.io_program;
    // Runs last, so whole files given here replace contents set above, even assembled code. A
    // forge place already named for such a file still applies.
    for (const auto& [name, content] : program.files)
        given[name] = content;
    rom_set set = complete_set(kind, given, forge_at);
    // Omitted files are built like the others and dropped afterwards, which leaves the rest of the
    // set unchanged.
    for (const std::string& name : program.omit)
        set.drop(name);
    return set;
}

}  // namespace model1_kit
