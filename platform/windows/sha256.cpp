// SHA-256 through the system's CNG (bcrypt): one algorithm provider per
// state, one hash object per digest.
#include "platform/sha256.h"

#include <windows.h>

#include <bcrypt.h>

#include <new>

// Computes SHA-256 digests through CNG. A state opens its provider once and keeps it until
// freeSha256, while startSha256 makes a new hash object for each digest, addToSha256 feeds it, and
// finishSha256 writes the result and destroys it. A start in mid-digest drops what was fed so far.
struct Sha256 {
    BCRYPT_ALG_HANDLE algorithm;
    BCRYPT_HASH_HANDLE hash;  // null between digests
};

namespace {

bool succeeded(NTSTATUS status) { return status >= 0; }

void dropHash(Sha256* state) {
    if (state->hash != nullptr) BCryptDestroyHash(state->hash);
    state->hash = nullptr;
}

}  // namespace

Sha256* makeSha256() {
    Sha256* state = new (std::nothrow) Sha256{.algorithm = nullptr, .hash = nullptr};
    if (state == nullptr) return nullptr;
    if (!succeeded(BCryptOpenAlgorithmProvider(&state->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
        delete state;
        return nullptr;
    }
    return state;
}

void freeSha256(Sha256* state) {
    if (state == nullptr) return;
    dropHash(state);
    BCryptCloseAlgorithmProvider(state->algorithm, 0);
    delete state;
}

bool startSha256(Sha256* state) {
    dropHash(state);
    return succeeded(BCryptCreateHash(state->algorithm, &state->hash, nullptr, 0, nullptr, 0, 0));
}

bool addToSha256(Sha256* state, const uint8_t* bytes, size_t length) {
    // BCryptHashData takes at most 4 GiB - 1 bytes a call.
    while (length != 0) {
        // The 1 GiB cap also keeps the cast to ULONG from cutting a larger size_t: 2.5 GiB go in
        // as 1, 1 and 0.5 GiB.
        const ULONG piece = length > 0x40000000 ? 0x40000000 : ULONG(length);
        if (!succeeded(BCryptHashData(state->hash, const_cast<PUCHAR>(bytes), piece, 0))) return false;
        bytes += piece;
        length -= piece;
    }
    return true;
}

bool finishSha256(Sha256* state, uint8_t digest[SHA256_SIZE]) {
    const bool done = state->hash != nullptr &&
                      succeeded(BCryptFinishHash(state->hash, digest, ULONG(SHA256_SIZE), 0));
    // The hash object goes even when finishing failed, so a second finish without a new start
    // returns false.
    dropHash(state);
    return done;
}
