// SPDX-License-Identifier: MIT
// A fixture on Base with one test CA for the whole suite: the fetcher trusts
// it through CURL_CA_BUNDLE, set before any server thread runs and unset when
// the suite ends.
#pragma once

#include <cstdlib>

#include "tests/support/http_server.h"

template <class Base>
class WithSuiteCertificates : public Base {
public:
    static void SetUpTestSuite() {
        s_certificates = new TestCertificates;
        setenv("CURL_CA_BUNDLE", s_certificates->CaFile().c_str(), 1);
    }
    static void TearDownTestSuite() {
        unsetenv("CURL_CA_BUNDLE");
        delete s_certificates;
        s_certificates = nullptr;
    }
    static const TestCertificates& Certificates() { return *s_certificates; }

private:
    static inline TestCertificates* s_certificates = nullptr;
};
