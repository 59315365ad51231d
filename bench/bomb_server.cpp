// SPDX-License-Identifier: MIT
// Serves markup bombs on 127.0.0.1 for the memory figures of
// bench/measure.py: pages whose markup, once inflated or parsed, would cost
// far more than the page text may. Prints the port, then one line per bomb
// with its path and what it is, and serves until its standard input closes.
#include <brotli/encode.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/http_server.h"

namespace {

// chunk repeated until total bytes, deflated with windowBits (31: gzip,
// 15: zlib), with the prefix before and the suffix after.
std::string Deflated(const std::string& prefix, const std::string& chunk, std::size_t total,
                     int windowBits) {
    // Zeroed, so that zlib finds null allocator fields and uses its own allocator.
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY);
    std::string out;
    std::vector<unsigned char> buffer(1 << 16);
    const auto feed = [&](const std::string& bytes, int flush) {
        // zlib declares next_in without const; deflate does not write to the input.
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        stream.avail_in = static_cast<uInt>(bytes.size());
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            deflate(&stream, flush);
            // Output is drained until a call leaves room in the buffer. A full buffer may mean
            // that more is pending, and stopping there would lose it or leave input unread.
            out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    };
    feed(prefix, Z_NO_FLUSH);
    // Whole chunks are sent, so the sum is rounded up: 1 GiB in chunks of 10 MiB takes 103 of
    // them, 1030 MiB. The prefix is not counted. Only the packed bytes are ever held in full.
    for (std::size_t sent = 0; sent < total; sent += chunk.size()) {
        feed(chunk, Z_NO_FLUSH);
    }
    // No new input, but this writes what zlib still holds and the trailer; without it the stream
    // would be cut short.
    feed("", Z_FINISH);
    deflateEnd(&stream);
    return out;
}

std::string Brotli(const std::string& chunk, std::size_t total) {
    BrotliEncoderState* state = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
    BrotliEncoderSetParameter(state, BROTLI_PARAM_QUALITY, 1);
    std::string out;
    // Runs one round more than there are chunks: the last has no input and only finishes the
    // stream.
    for (std::size_t sent = 0;; sent += chunk.size()) {
        const bool last = sent >= total;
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
        if (last) {
            break;
        }
    }
    BrotliEncoderDestroyInstance(state);
    return out;
}

std::string Repeated(const std::string& chunk, std::size_t total) {
    std::string out;
    // The last copy may overshoot total by less than one chunk; reserving for it avoids a
    // reallocation.
    out.reserve(total + chunk.size());
    while (out.size() < total) {
        out += chunk;
    }
    // Cuts to exactly total, if need be in the middle of a chunk. The chunk must not be empty, or
    // the loop above would not end.
    out.resize(total);
    return out;
}

std::string Utf16Le(const std::string& ascii) {
    std::string out;
    for (const char c : ascii) {
        // Low byte first, then a zero high byte, which is right for ASCII input only. The
        // byte-order mark is left to the caller.
        out += c;
        out += '\0';
    }
    return out;
}

// One MiB of visible text in lines of 100 bytes.
std::string TextMiB() {
    std::string line(99, 'x');
    // 1 MiB is 10485 such lines and 76 bytes over, so where two chunks meet one line has 175
    // characters.
    line += '\n';
    return Repeated(line, 1u << 20);
}

}  // namespace

int main() {
    constexpr std::size_t kMiB = 1u << 20;
    constexpr std::size_t kGiB = 1u << 30;
    LoopbackHttpServer server;
    std::vector<std::pair<std::string, std::string>> listed;
    // Registers the reply and notes it for the listing in one step, so that the two cannot differ.
    const auto serve = [&](const std::string& path, const std::string& what, ScriptedReply reply) {
        server.Serve(path, std::move(reply));
        listed.emplace_back(path, what);
    };
    const auto packed = [](const std::string& body, const char* encoding) {
        return ScriptedReply::Page(
            body, 200,
            std::string("Content-Type: text/html\r\nContent-Encoding: ") + encoding + "\r\n");
    };
    const std::string p(kMiB, ' ');
    // 3 MiB is a multiple of the tag's 3 bytes, so no tag is broken where chunks meet.
    const std::string tags = Repeated("<p>", 3 * kMiB);
    serve("/gzip-p-1g", "gzip inflating to 1 GiB of <p>",
          packed(Deflated("", tags, kGiB, 31), "gzip"));
    serve("/plain-p-8m", "a plain page of 8 MiB of <p>",
          ScriptedReply::Page(Repeated("<p>", 8 * kMiB), 200, "Content-Type: text/html\r\n"));
    serve("/plain-p-32m", "a plain page of 32 MiB of <p>, the most markup a page may have",
          ScriptedReply::Page(Repeated("<p>", 32 * kMiB), 200, "Content-Type: text/html\r\n"));
    const std::string text = TextMiB();
    serve("/gzip-text-128m", "gzip inflating to 128 MiB of text lines",
          packed(Deflated("", text, 128 * kMiB, 31), "gzip"));
    // 15 gives the zlib wrapper, which is what HTTP means by "deflate".
    serve("/deflate-text-128m", "deflate inflating to 128 MiB of text lines",
          packed(Deflated("", text, 128 * kMiB, 15), "deflate"));
    serve("/br-text-128m", "br inflating to 128 MiB of text lines",
          packed(Brotli(text, 128 * kMiB), "br"));
    // The header names no Content-Length, so the client cannot tell the size beforehand.
    serve("/endless", "an endless body of <p>more text</p>",
          ScriptedReply()
              .Send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n")
              .Endless(Repeated("<p>more text</p>\n", 64 << 10)));
    // The tag is 13 bytes long, which makes exactly 100000 of them; none is closed, so each lies
    // within the one before.
    serve("/deep-font", "100000 nested <font> elements",
          ScriptedReply::Page(Repeated("<font size=2>", 100000 * 13) + "end", 200,
                              "Content-Type: text/html\r\n"));
    // The comment is never closed, so the x before it is the page's only visible text. The script,
    // attribute and hidden bombs below likewise leave open what they start.
    serve("/gzip-comment-1g", "gzip inflating to a comment of 1 GiB",
          packed(Deflated("<p>x</p><!--", Repeated("a", kMiB), kGiB, 31), "gzip"));
    serve("/gzip-script-1g", "gzip inflating to a script of 1 GiB",
          packed(Deflated("<p>x</p><script>", Repeated("a", kMiB), kGiB, 31), "gzip"));
    serve("/gzip-attribute-1g", "gzip inflating to an attribute value of 1 GiB",
          packed(Deflated("<p title=\"", Repeated("a", kMiB), kGiB, 31), "gzip"));
    serve("/gzip-hidden-1g", "gzip inflating to 1 GiB of text in display:none",
          packed(Deflated("<p>x</p><div style=\"display:none\">", text, kGiB, 31), "gzip"));
    serve("/gzip-attributes-1g", "gzip inflating to 1 GiB of <a href=x>",
          packed(Deflated("", Repeated("<a href=x>", 10 * kMiB), kGiB, 31), "gzip"));
    // 63 bytes is one tag with its text; the chunk holds 16384 whole ones.
    serve(
        "/gzip-p-text-1g", "gzip inflating to 1 GiB of <p> with 60 bytes of text each",
        packed(Deflated("", Repeated("<p>" + std::string(60, 'w'), 63 * 16384), kGiB, 31), "gzip"));
    // The mark is the prefix and so comes once; each chunk doubles to 6 MiB in UTF-16.
    serve("/gzip-utf16-p-1g", "gzip inflating to 1 GiB of UTF-16LE <p> after a byte-order mark",
          packed(Deflated("\xFF\xFE", Utf16Le(Repeated("<p>", 3 * kMiB)), kGiB, 31), "gzip"));
    // Printed after all bombs are built, so whoever reads the port can ask for any of them.
    std::printf("port %d\n", server.Port());
    for (const auto& [path, what] : listed) {
        std::printf("bomb %s %s\n", path.c_str(), what.c_str());
    }
    std::printf("end\n");
    // Output to a pipe is buffered; without the flush the reader would wait for the list while
    // this program waits for its input to close.
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
