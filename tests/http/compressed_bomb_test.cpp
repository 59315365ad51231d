// SPDX-License-Identifier: MIT
// Compressed bodies that inflate far past the text limit: each ends as "does
// not fit" once the page buffer is full, and the fetch's memory stays near
// the buffer's size however far the body would inflate.
#include <brotli/encode.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "fetch/fetch_page.h"
#include "tests/support/http_server.h"
#include "tests/support/process_status.h"

namespace {

constexpr unsigned kPageBuffer = 8u << 20;  // the modern-web page buffer
constexpr int kRepeats = 128;               // 128 MiB of text once inflated

// One MiB of visible text in lines, what each bomb repeats.
std::string TextMiB() {
    std::string line(99, 'x');
    line += '\n';
    std::string chunk;
    while (chunk.size() + line.size() <= (1u << 20)) {
        chunk += line;
    }
    chunk.resize(1u << 20, 'y');
    return chunk;
}

// chunk repeated kRepeats times, gzip (windowBits 31) or zlib (15) wrapped.
std::string Deflated(const std::string& chunk, int windowBits) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    std::string out;
    std::vector<unsigned char> buffer(1 << 16);
    for (int i = 0; i <= kRepeats; ++i) {
        const bool last = i == kRepeats;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
        stream.avail_in = last ? 0 : static_cast<uInt>(chunk.size());
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

std::string Brotli(const std::string& chunk) {
    BrotliEncoderState* state = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
    BrotliEncoderSetParameter(state, BROTLI_PARAM_QUALITY, 1);
    std::string out;
    for (int i = 0; i <= kRepeats; ++i) {
        const bool last = i == kRepeats;
        std::size_t availableIn = last ? 0 : chunk.size();
        const auto* nextIn = reinterpret_cast<const uint8_t*>(chunk.data());
        do {
            uint8_t buffer[1 << 16];
            std::size_t availableOut = sizeof buffer;
            uint8_t* nextOut = buffer;
            BrotliEncoderCompressStream(state,
                                        last ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS,
                                        &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
            out.append(reinterpret_cast<char*>(buffer), sizeof buffer - availableOut);
        } while (availableIn > 0 || BrotliEncoderHasMoreOutput(state) ||
                 (last && !BrotliEncoderIsFinished(state)));
    }
    BrotliEncoderDestroyInstance(state);
    return out;
}

class LineSink : public IFetchDiagnostics {
public:
    void WriteDiagnostic(const std::string& line) override { lines += line; }
    std::string lines;
};

TEST(CompressedBombTest, EachEncodingEndsAsDoesNotFitWithBoundedMemory) {
    const std::string chunk = TextMiB();
    const bool brotli = (curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_BROTLI) != 0;
    struct Bomb {
        const char* encoding;
        std::string body;
    };
    std::vector<Bomb> bombs = {{"gzip", Deflated(chunk, 15 + 16)},
                               {"deflate", Deflated(chunk, 15)}};
    if (brotli) {
        bombs.push_back({"br", Brotli(chunk)});
    }
    LoopbackHttpServer server;
    std::vector<char> buffer(kPageBuffer, '\x7f');  // touched: its pages count from here on
    for (const Bomb& bomb : bombs) {
        SCOPED_TRACE(bomb.encoding);
        ASSERT_LT(bomb.body.size(), 4u << 20) << "a bomb: far smaller than what it inflates to";
        server.Serve("/bomb", ScriptedReply::Page(
                                  bomb.body, 200,
                                  std::string("Content-Encoding: ") + bomb.encoding + "\r\n"));
        LineSink sink;
        FetchOptions options;
        options.modernWeb = true;
        options.diagnostics = &sink;
        // The peak of resident memory starts again from what is resident now.
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = StatusKiB("VmRSS:");
        int length = -1;
        EXPECT_EQ(
            FetchPage(server.Url("/bomb").c_str(), buffer.data(), kPageBuffer, &length, options),
            kFetchNoRoom);
        const long peak = StatusKiB("VmHWM:");
        EXPECT_EQ(length, -1);
        EXPECT_EQ(sink.lines, "Status Code is 200\n");
#ifndef TOLVANE_SANITIZED
        // The sanitizers' own bookkeeping grows with every allocation.
        ASSERT_GT(before, 0);
        EXPECT_LT(peak - before, 16 << 10) << "KiB more than before the fetch";
#else
        (void)before;
        (void)peak;
#endif
    }
}

}  // namespace
