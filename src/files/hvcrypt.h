// Encryption of stored secrets (such as the mail-server password in the settings
// store) into printable cipher text, and back.
//
// The key pair is RSA (512 bits, PKCS #1 v1.5 padding) kept as two key blobs in
// the layouts the suite's Windows programs import (a public-key blob to encrypt,
// a private-key blob to decrypt; little-endian integers), each stored in the
// encoded-string form 0x31 (zlib, Base64). The blobs are configuration, not code:
// they live in the key file "hvcrypt.key" of the data folder, beside the secrets
// every user of the suite shares, or in the file named by $MIGRATA_KEYFILE. When
// no key file exists, a new pair is made there on first use, with the group of
// the folder it is made in and readable by owner and group only (mode 0640); an
// existing file is never replaced.
//
// Cipher text is the encoded string 0x31 of the RSA output of the text and its
// terminating NUL, byte-reversed as the Windows programs write it. A text of more
// than 52 bytes does not fit one RSA block and cannot be encrypted.
//
// A failed decryption gives false and leaves the output unchanged. A caller that
// loads a secret and later saves what it loaded must keep the stored cipher text
// when decryption failed, rather than store an empty secret in its place.
#pragma once

#include <string>

// An empty plain text gives an empty cipher text. False on any failure, with the
// output unchanged.
bool encryptString(std::string plainText, std::string& cipherText);
// An empty cipher text gives an empty plain text. The output is the decrypted
// bytes up to the first NUL. False on any failure, with the output unchanged.
bool decryptString(std::string cipherText, std::string& plainText);

namespace hvcrypt {

constexpr const char* kKeyFileVariable = "MIGRATA_KEYFILE";
constexpr const char* kKeyFileName = "hvcrypt.key";

// The key file in use: $MIGRATA_KEYFILE when set and not empty, else
// "hvcrypt.key" in the data folder (found there in any case).
std::string keyFilePath();

// The two stored key blobs from the key file, made first when the file does not
// exist. False when the file cannot be read or made, or lacks a blob.
bool storedKeyBlobs(std::string& encryptBlob, std::string& decryptBlob);

// Why the last look for the key pair failed, in words ("the key file \"...\"
// cannot be read (Permission denied)"); "" when it succeeded.
std::string keyFileProblem();

// A new key pair as two stored key blobs.
bool generateKeyBlobs(std::string& encryptBlob, std::string& decryptBlob);

}  // namespace hvcrypt
