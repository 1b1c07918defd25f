// SHA-256 through OpenSSL's libcrypto (its EVP digests).
#include "platform/sha256.h"

#include <openssl/evp.h>

#include <new>

// Holds one OpenSSL digest context that start, add and finish work on in that order, and that is
// reused for each digest until freed.
struct Sha256 {
    EVP_MD_CTX* context;
};

// When the wrapper cannot be allocated the context is freed here, so a null result leaves nothing
// to release.
Sha256* makeSha256() {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr) return nullptr;
    Sha256* state = new (std::nothrow) Sha256{.context = context};
    if (state == nullptr) EVP_MD_CTX_free(context);
    return state;
}

void freeSha256(Sha256* state) {
    if (state == nullptr) return;
    EVP_MD_CTX_free(state->context);
    delete state;
}

bool startSha256(Sha256* state) {
    return EVP_DigestInit_ex(state->context, EVP_sha256(), nullptr) == 1;
}

// An empty piece succeeds without reaching OpenSSL, so bytes may then be null.
bool addToSha256(Sha256* state, const uint8_t* bytes, size_t length) {
    return length == 0 || EVP_DigestUpdate(state->context, bytes, length) == 1;
}

// The _ex call leaves the context allocated, which lets startSha256 initialise it again.
bool finishSha256(Sha256* state, uint8_t digest[SHA256_SIZE]) {
    unsigned int size = 0;
    return EVP_DigestFinal_ex(state->context, digest, &size) == 1 && size == SHA256_SIZE;
}
