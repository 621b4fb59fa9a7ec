#include "refdata/encrypted_csv_writer.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace quorvel {

EncryptedCsvWriter::EncryptedCsvWriter(std::string_view key, LastLine lastLine) : lastLine_(lastLine) {
  if (key.empty()) throw std::invalid_argument("a reference file cannot be enciphered with an empty key");
  cipher_.SetKey(reinterpret_cast<const uint8_t*>(key.data()), key.size());
}

std::string EncryptedCsvWriter::Encipher(std::string plaintext) const {
  if (lastLine_ == LastLine::kEnded && !plaintext.empty() && plaintext.back() != '\n') plaintext += '\n';
  plaintext.append((8 - plaintext.size() % 8) % 8, ' ');
  cipher_.EncryptBlocksLittleEndian(reinterpret_cast<uint8_t*>(plaintext.data()), plaintext.size() / 8);
  return plaintext;
}

bool EncryptedCsvWriter::Write(const std::string& fileName, std::string plaintext) const {
  return WriteWhole(fileName, Encipher(std::move(plaintext)));
}

bool EncryptedCsvWriter::WriteWhole(const std::string& fileName, std::string_view bytes) {
  namespace fs = std::filesystem;
  fs::path partial = fileName;
  partial += ".partial";
  std::error_code error;
  std::ofstream out(partial, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    fs::remove(partial, error);
    return false;
  }
  fs::rename(partial, fileName, error);
  if (!error) return true;
  fs::remove(partial, error);
  return false;
}

}  // namespace quorvel
