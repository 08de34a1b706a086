// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — speed of the derivation: the PBKDF2 engine against OpenSSL and against the bare
// compression functions, and whole generations on the reference path against the fast path.
//
// Usage: derivation_bench [--max-complexity 1|2|3]   (default 3; a complexity-3 reference
// generation takes minutes)

#define OPENSSL_SUPPRESS_DEPRECATED

#include "core/generation.h"
#include "core/pbkdf2_engine.h"
#include "core/reference_pipeline.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace
{
    using clock_type = std::chrono::steady_clock;

    // Uses a steady clock, so an adjustment of the system time during a run cannot distort the
    // result.
    double seconds_of (const std::function<void()>& run)
    {
        const auto start = clock_type::now();
        run();
        return std::chrono::duration<double> (clock_type::now() - start).count();
    }

    // The fastest of several runs: other load on the machine only ever adds time.
    double best_of (int runs, const std::function<void()>& run)
    {
        // Larger than any real timing, so the first run replaces it.
        double best = 1e300;
        for (int i = 0; i < runs; ++i)
            best = std::min (best, seconds_of (run));
        return best;
    }

    // A volatile write has to be carried out, so storing a result here keeps the computation
    // behind it from being dropped as unused.
    volatile uint32_t sink;

    //==============================================================================
    // The bound of one iteration: two compressions, each chained on the one before as in PBKDF2.
    double bound_seconds (int mode, uint32_t iterations)
    {
        // Sized for one SHA-512 block of 128 bytes; SHA-1 and SHA-256 read just the first 64.
        // Bytes after the three given are zero.
        alignas (64) uint8_t block[128] = { 1, 2, 3 };

        // Modes are numbered as in pbkdf2_figures: 1 is SHA-1, 2 is SHA-256, and anything else
        // falls to SHA-512.
        switch (mode)
        {
            case 1:
            {
                SHA_CTX c;
                SHA1_Init (&c);
                // Each call updates c in place and the next one starts from that state, so the
                // processor cannot overlap them. The loop sits inside the timed function, so the
                // std::function call is paid once and not per iteration.
                const double t = seconds_of ([&] { for (uint32_t i = 0; i < iterations; ++i) { SHA1_Transform (&c, block); SHA1_Transform (&c, block); } });
                sink = c.h0;
                return t;
            }
            case 2:
            {
                SHA256_CTX c;
                SHA256_Init (&c);
                const double t = seconds_of ([&] { for (uint32_t i = 0; i < iterations; ++i) { SHA256_Transform (&c, block); SHA256_Transform (&c, block); } });
                sink = c.h[0];
                return t;
            }
            default:
            {
                SHA512_CTX c;
                SHA512_Init (&c);
                const double t = seconds_of ([&] { for (uint32_t i = 0; i < iterations; ++i) { SHA512_Transform (&c, block); SHA512_Transform (&c, block); } });
                // The SHA-512 state words are 64 bits wide; the low half is enough to keep the
                // result in use.
                sink = (uint32_t) c.h[0];
                return t;
            }
        }
    }

    void pbkdf2_figures()
    {
        // Slot 0 is a filler in these three tables, so that modes 1 to 3 index them directly.
        const char* names[4] = { "", "HMAC-SHA-1  ", "HMAC-SHA-256", "HMAC-SHA-512" };
        const EVP_MD* digests[4] = { nullptr, EVP_sha1(), EVP_sha256(), EVP_sha512() };
        // The counts differ per mode, but each timing is divided by its own count below, so the
        // printed figures stay comparable.
        const uint32_t iterations[4] = { 0, 200000, 400000, 100000 };
        // The calls below read the first 32 bytes of the password and the first 40 of the salt;
        // bytes not given here are zero.
        const uint8_t password[64] = { 'p', 'w' };
        const uint8_t salt[64] = { 's', 'a', 'l', 't' };

        std::printf ("PBKDF2, 32-byte result, ns per iteration (best of 5; SHA-NI %s)\n",
                     pbkdf2_engine_has_sha_extensions() ? "present" : "absent");
        std::printf ("  %-12s %10s %10s %10s %10s %12s %12s %14s\n", "mode", "OpenSSL", "engine", "portable",
                     "bound", "OpenSSL/eng", "eng/bound", "target <=1.10");

        for (int mode = 1; mode <= 3; ++mode)
        {
            const uint32_t n = iterations[mode];
            uint8_t out[32];
            double openssl = 1e300, engine = 1e300, portable = 1e300, bound = 1e300;

            // Interleaved rounds so that a burst of load on the machine hits all four alike.
            for (int round = 0; round < 5; ++round)
            {
                // All three derivations get the same password, salt, iteration count and 32-byte
                // length. They share one output buffer, since nothing but their time is used here.
                openssl = std::min (openssl, seconds_of ([&] {
                                        PKCS5_PBKDF2_HMAC (reinterpret_cast<const char*> (password), 32, salt, 40, (int) n, digests[mode], 32, out);
                                    }));
                engine = std::min (engine, seconds_of ([&] {
                                       pbkdf2_engine_derive (mode, password, 32, salt, 40, n, out, 32);
                                   }));
                // Same call as the engine's, but it names the portable kernel instead of taking
                // the default one.
                portable = std::min (portable, seconds_of ([&] {
                                         pbkdf2_engine_derive (mode, password, 32, salt, 40, n, out, 32, pbkdf2_kernel::portable);
                                     }));
                bound = std::min (bound, bound_seconds (mode, n));
            }

            // Turns the seconds of a whole run into nanoseconds per iteration: with n = 400000 the
            // scale is 2500, so a run of 0.04 s prints as 100.0.
            const double scale = 1e9 / n;
            // 1.0 would mean that the engine costs no more than its bare compressions; up to 1.10,
            // a tenth on top, still counts as met.
            const double ratio = engine / bound;
            std::printf ("  %-12s %10.1f %10.1f %10.1f %10.1f %11.2fx %11.3fx %14s\n", names[mode],
                         openssl * scale, engine * scale, portable * scale, bound * scale,
                         openssl / engine, ratio, ratio <= 1.10 ? "met" : "MISSED");
        }

        std::printf ("  (an iteration of HMAC-SHA-1 covers both 20-byte blocks of the 32-byte result; its bound is\n"
                     "   one block's two compressions. bound = two chained OpenSSL *_Transform calls.)\n\n");
    }

    //==============================================================================
    struct sample_request
    {
        // Members are initialised in the order they are declared, so owned has to stay above
        // request, which refers to the object it holds.
        generation_request_ptr owned;
        const generation_request& request;

        explicit sample_request (int complexity)
            : owned (make_generation_request ("accounts.example.com", "someone@example.com", "correct horse battery staple",
                                              "2024-06-07", complexity, 16)),
              request (*owned)
        {
        }
    };

    bool same_rows (const animal_password* a, const animal_password* b)
    {
        // Both arrays must hold animal_count rows. The comparison covers the password text alone,
        // not the other fields of a row.
        for (int i = 0; i < animal_count; ++i)
            if (std::strcmp (a[i].password, b[i].password) != 0)
                return false;
        return true;
    }

    void generation_figures (int max_complexity)
    {
        // Indexed by complexity, with slot 0 unused. A target is the least number of times faster
        // than the reference the fast path should be.
        const double targets[4] = { 0, 30, 3, 1.5 };
        // Runs get fewer as the complexity rises, because a single generation takes longer.
        const int reference_runs[4] = { 0, 3, 1, 1 };
        const int fast_runs[4] = { 0, 10, 3, 1 };

        std::printf ("One generation (20 passwords), seconds (best of the runs shown)\n");
        std::printf ("  %-10s %12s %12s %10s %12s %8s %14s\n", "complexity", "reference", "fast", "ratio", "target", "rows",
                     "fast+progress");

        // With a maximum of 0 the loop does not run, and the table ends after its heading.
        for (int complexity = 1; complexity <= max_complexity; ++complexity)
        {
            const sample_request sample (complexity);
            generation_results expected, actual;

            // Dropping the previous result first means that two result sets are not held at once.
            // The last run's rows stay in expected for the comparison below.
            const double reference = best_of (reference_runs[complexity], [&] {
                expected.reset();
                expected.reset (reference_generate (&sample.request));
            });
            const double fast = best_of (fast_runs[complexity], [&] {
                actual.reset();
                actual = generate_passwords (sample.request);
            });

            // The same run reporting its progress to a callback, as the desktop's does.
            auto watched = make_generation_request ("accounts.example.com", "someone@example.com", "correct horse battery staple",
                                                    "2024-06-07", complexity, 16);
            // The callback does no more than store the count, so the gap between the last column
            // and the fast one shows the cost of reporting.
            watched->progress = [] (void*, uint64_t done, uint64_t) { sink = (uint32_t) done; };
            generation_results reported;
            const double with_progress = best_of (fast_runs[complexity], [&] {
                reported.reset();
                reported = generate_passwords (*watched);
            });

            // A reference of 9 s against a fast run of 2 s gives 4.5, which meets the complexity-2
            // target of 3.
            const double ratio = reference / fast;
            char target[32];
            std::snprintf (target, sizeof (target), ">=%.1fx %s", targets[complexity], ratio >= targets[complexity] ? "met" : "MISSED");
            // The rows count as equal when both fast runs, with and without progress, give the
            // reference's passwords; a mismatch is printed but does not change the exit code.
            std::printf ("  %-10d %12.4f %12.4f %9.2fx %12s %8s %14.4f\n", complexity, reference, fast, ratio, target,
                         same_rows (expected.get(), actual.get()) && same_rows (expected.get(), reported.get()) ? "equal" : "DIFFER",
                         with_progress);
            // The next complexity may take minutes, so the finished row is pushed out now, even if
            // stdout is a buffered pipe.
            std::fflush (stdout);
        }
    }
}   // namespace

int main (int argc, char** argv)
{
    int max_complexity = 3;

    for (int i = 1; i < argc; ++i)
    {
        // An option without its value fails the second test and ends in the usage message. The
        // value is clamped: 7 becomes 3, and a word that atoi cannot read becomes 0, which leaves
        // out the generation timings.
        if (std::strcmp (argv[i], "--max-complexity") == 0 && i + 1 < argc)
            max_complexity = std::clamp (std::atoi (argv[++i]), 0, 3);
        else
        {
            std::fprintf (stderr, "usage: %s [--max-complexity 0..3]\n", argv[0]);
            return 1;
        }
    }

    quorvel_crypto_init();
    pbkdf2_figures();
    generation_figures (max_complexity);
    return 0;
}
