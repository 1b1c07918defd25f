// SHA-256 from the system's own well-kept implementation (libcrypto on
// POSIX, CNG on Windows), for zel's checksums; never a hash of our own. A
// state is made once per worker and gives one digest after another.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t SHA256_SIZE = 32;

struct Sha256;

// Null when the system gives no state (no memory, no provider).
Sha256* makeSha256();
void freeSha256(Sha256* state);

// Starts a new digest, dropping whatever the state held; false when the
// system refuses.
bool startSha256(Sha256* state);

// Adds bytes to the digest being made; false when the system refuses.
bool addToSha256(Sha256* state, const uint8_t* bytes, size_t length);

// Ends the digest into digest; false when the system refuses. The state
// takes startSha256 again.
bool finishSha256(Sha256* state, uint8_t digest[SHA256_SIZE]);
