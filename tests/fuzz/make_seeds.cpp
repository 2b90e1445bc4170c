// Writes the seed corpus of the fuzz targets, built with the program's own message builders:
// `fuzz_seeds tests/fuzz/corpus` (re)creates the files, which are kept in the tree.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "protocol/messages.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
// Model byte written into every built message; the classify seeds also carry it as a leading byte,
// and status0_other_model leads with a different one.
constexpr std::uint8_t kModel = rx::kDefaultModelByte;

// Builds into a 64-byte buffer, then cuts it to the count the builder returns, so the buffer has
// to be as long as the longest message any builder passed here writes.
Bytes Built(std::int32_t (*build)(std::uint8_t*, std::uint8_t), std::uint8_t model = kModel) {
    Bytes bytes(64);
    bytes.resize(build(bytes.data(), model));
    return bytes;
}

// Keeps the full size of the status image, because the count BuildStatus returns is not used.
Bytes Status(std::uint8_t code) {
    Bytes bytes(sizeof(rx::kStatusImage));
    rx::BuildStatus(bytes.data(), kModel, code);
    return bytes;
}

// Concatenates the parts in the order given, which lets one seed hold a stream of several messages
// or a message with a prefix byte.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes joined;
    for (const Bytes& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

// Creates the folder if needed and truncates any old file, so a rerun replaces each seed. Returns
// false when the open or the write left the stream failed.
bool Write(const std::filesystem::path& folder, const std::string& name, const Bytes& bytes) {
    std::filesystem::create_directories(folder);
    std::ofstream file(folder / name, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
    // A wrong argument count exits with 2, apart from the 1 returned when a write fails.
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds CORPUS_FOLDER\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];

    const Bytes request(std::begin(rx::kIdentityRequestImage), std::end(rx::kIdentityRequestImage));
    // The reply is built from a template whose byte at index 6 takes the model byte.
    Bytes reply(std::begin(rx::kIdentityReplyTemplate), std::end(rx::kIdentityReplyTemplate));
    reply[6] = kModel;
    const Bytes begin = Built(rx::BuildBeginUpdate);
    const Bytes end = Built(rx::BuildEndUpdate);
    Bytes erase(sizeof(rx::kEraseRangeImage));
    // As with Built, the buffer is sized from the image and then cut to the length the builder
    // returns.
    erase.resize(rx::BuildEraseRange(erase.data(), kModel, 0x3FD000, 0x3000));
    // The block holds bytes at and above 0x80, F0 and F7 among them. Only 15 values are listed, so
    // the 16th is zero.
    const std::uint8_t block[16] = {0x00, 0x7F, 0x80, 0xFF, 0xF0, 0xF7, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    Bytes write(64);
    write.resize(rx::BuildWriteBlock(write.data(), kModel, block, 0x40000, sizeof block));
    const Bytes ack = {0xF0, 0x52, 0x00, kModel, 0x02, 0xF7};
    Bytes truncated = Status(0);
    // Dropping the last two bytes leaves a status message without its closing F7.
    truncated.resize(truncated.size() - 2);
    Bytes noF0 = Status(0);
    // Zeroing the first byte leaves the body and F7 without a leading F0.
    noF0[0] = 0x00;

    std::vector<std::pair<std::string, Bytes>> messages = {
        {"identity_request", request},
        {"identity_reply", reply},
        {"begin_update", begin},
        {"end_update", end},
        {"erase_range", erase},
        {"write_block", write},
        {"write_ack", ack},
        {"truncated", truncated},
        {"no_f0", noF0},
    };
    for (const std::uint8_t code : {0, 1, 3, 8, 11}) {
        messages.emplace_back("status" + std::to_string(code), Status(code));
    }

    bool ok = true;
    for (const auto& [name, bytes] : messages) {
        // The classify target reads one leading model byte before the message, while the other
        // three targets get the bare message.
        ok &= Write(root / "fuzz_classify", name, Join({{kModel}, bytes}));
        ok &= Write(root / "fuzz_dispatcher", name, bytes);
        ok &= Write(root / "fuzz_input_port", name, bytes);
        ok &= Write(root / "fuzz_sim_unit", name, bytes);
    }
    ok &= Write(root / "fuzz_classify", "status0_other_model", Join({{0x58}, Status(0)}));

    ok &= Write(root / "fuzz_dispatcher", "update_answers",
                Join({reply, Status(0), ack, Status(8), Status(0), Status(1)}));
    ok &=
        Write(root / "fuzz_dispatcher", "requests_and_cut", Join({request, truncated, begin, end}));

    // Short messages between SysEx pieces, a stretched Status (9,216 bytes), one handed back
    // with an error, an empty buffer and a drain.
    ok &= Write(root / "fuzz_input_port", "mixed",
                Join({{0x90, 0x40, 0x7F}, Status(0), {0xF8, 0xC0, 0x05}, ack, {0xFD}, reply}));
    ok &= Write(root / "fuzz_input_port", "oversize", Join({{0xF9, 72}, Status(0), Status(8)}));
    ok &=
        Write(root / "fuzz_input_port", "long_error", Join({{0xF4}, truncated, {0xF5}, Status(3)}));

    ok &= Write(root / "fuzz_sim_unit", "update", Join({request, begin, erase, write, end}));

    // Each fault spec is plain text, written byte for byte without a terminator as one seed of
    // fuzz_faults.
    const char* faults[] = {
        "crc=40:3",
        "crc=40:3,late-ack=17:1200",
        "drop=5:1,crc=5:2,lose=5:1",
        "family=0x41",
        "not-update-mode, begin-status=11, end-status=0x7F",
        "silent=write:3",
        "flash-error=2:1,erase-refuse=1:2,dup-erase=0:1,dup=7:2",
        "slow=10-20:5",
        "inject=status8@write:3,inject-after=oversize@erase:1,inject=no-f0@end",
        "inject=wrong-model@identity,inject-after=truncated@begin",
    };
    int n = 0;
    for (const char* text : faults) {
        const std::string s = text;
        ok &=
            Write(root / "fuzz_faults", "faults" + std::to_string(n++), Bytes(s.begin(), s.end()));
    }
    // Succeeds only if every Write above returned true.
    return ok ? 0 : 1;
}
