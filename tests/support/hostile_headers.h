// SPDX-License-Identifier: MIT
// Answers with header lines that an unkind server sends: folded lines where
// no header is open yet or after a good one, a challenge whose first header
// line is folded, a line without a colon, a NUL inside a header. None of
// them may ever take the program down, wherever in a fetch it comes.
#pragma once

#include <string>
#include <vector>

struct HostileAnswer {
    const char* shape;
    std::string bytes;  // the whole answer, as the server sends it
};

inline std::vector<HostileAnswer> HostileAnswers() {
    return {
        {"first header line folded",
         "HTTP/1.1 200 OK\r\n folded: continuation\r\nContent-Length: 3\r\n\r\nyes"},
        {"folded line after a good header",
         "HTTP/1.1 200 OK\r\nServer: loopback\r\n folded: continuation\r\nContent-Length: "
         "3\r\n\r\nyes"},
        {"401 with its first header line folded",
         "HTTP/1.1 401 Unauthorized\r\n :200 OK\r\nContent-Length: 3\r\n\r\nyes"},
        {"header line without a colon",
         "HTTP/1.1 200 OK\r\nno colon in this line\r\nContent-Length: 3\r\n\r\nyes"},
        {"NUL inside a header",
         std::string("HTTP/1.1 200 OK\r\nX-Odd: a\0b\r\nContent-Length: 3\r\n\r\nyes", 53)},
    };
}
