// Synthetic ROM sets whose layout the fuzzer decides: the board kits make each file as a good set
// has it, and the input drops, resizes, patches, renames or doubles them, and picks a folder or a
// stored or deflated zip, so the loaders go past the name match into their size and CRC checks
// and their interleaves. A patched file of a set whose loader checks CRCs is forged back to its
// CRC unless the input says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fuzz_sets {

using bytes = std::vector<uint8_t>;

// The fuzzer's bytes, read front to back; past the end every read gives 0.
class input {
public:
    input(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t number(int bytes);  // little-endian
    bool empty() const { return at_ >= size_; }
    // Up to n of the remaining bytes.
    bytes take(std::size_t n);

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

struct member {
    std::string name;
    std::function<bytes()> make;  // made when written, so a large set is never held whole
    std::shared_ptr<const bytes> kept;  // or kept made, for a small set
    bool forge = false;           // the loader checks the CRC of the file as made
    std::string home;             // empty: the set itself; "." beside it; else a companion ("x.zip" or a folder)
};

struct synthetic_set {
    std::string stem;  // the set is written as <stem>.zip or <stem>/
    std::vector<member> members;
    std::string moved_home;            // where a member goes when its control byte says so (empty: nowhere)
    bool homes_inside_folder = false;  // a folder set keeps its companions inside it
};

// Writes the set as the input lays it out into a fresh folder under the scratch folder and
// returns the set's path. One byte picks the container, then one control byte (and its
// operands) per member in order; a member without a control byte is written as made.
std::string write_fuzzed_set(const synthetic_set& set, input& in);

}  // namespace fuzz_sets
