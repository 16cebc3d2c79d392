// A stand-in for libdrkplay1.so that answers every message and writes down what it was sent, so
// that the host's message sequence can be checked without the codec's own answers in the way. An
// ICOPEN for the handler "NONE" is refused.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/abi_records.h"

namespace {

std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

std::string Hex(std::uintptr_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%#llx", static_cast<unsigned long long>(value));
  return text;
}

constexpr drkabi::DWORD_PTR kInstance = 0x1234;

}  // namespace

extern "C" __attribute__((visibility("default"))) drkabi::LRESULT DriverProc(
    drkabi::DWORD_PTR id, drkabi::HDRVR, drkabi::UINT message, drkabi::LPARAM lParam1,
    drkabi::LPARAM lParam2) {
  std::string line = Hex(id) + " " + Hex(message);
  drkabi::LRESULT answer = 0;
  switch (message) {
    case drk::msg::kDrvLoad:
    case drk::msg::kDrvEnable:
    case drk::msg::kDrvClose:
    case drk::msg::kDrvDisable:
    case drk::msg::kDrvFree:
      answer = 1;
      break;
    case drk::msg::kDrvOpen: {
      const auto* open = reinterpret_cast<const drkabi::ICOPEN*>(lParam2);
      if (open == nullptr) {
        line += " driver";
        answer = 1;
        break;
      }
      char handler[5] = {};
      std::memcpy(handler, &open->fccHandler, 4);
      line += std::string(" ") + handler + " type " + Hex(open->fccType) + " flags " +
              Hex(open->dwFlags) + " size " + std::to_string(open->dwSize);
      answer = std::strcmp(handler, "NONE") == 0 ? 0 : static_cast<drkabi::LRESULT>(kInstance);
      break;
    }
    case drk::msg::kIcmDecompress: {
      const auto* record = reinterpret_cast<const drkabi::ICDECOMPRESS*>(lParam1);
      line += " width " + std::to_string(record->lpbiInput->biWidth) + " bytes " +
              std::to_string(record->lpbiInput->biSizeImage) + " size " + std::to_string(lParam2);
      break;
    }
    default: {
      const auto* input = reinterpret_cast<const drkabi::BITMAPINFOHEADER*>(lParam1);
      const auto* output = reinterpret_cast<const drkabi::BITMAPINFOHEADER*>(lParam2);
      line += input != nullptr ? " in " + std::to_string(input->biWidth) : " no input";
      line += output != nullptr ? " out " + Hex(output->biCompression) : " no output";
      break;
    }
  }
  Log().push_back(line);
  return answer;
}

// The messages since the last call, one line each, and forgets them (the text stays valid until
// the next call).
extern "C" __attribute__((visibility("default"))) const char* TakeFakeCodecLog() {
  static std::string taken;
  taken.clear();
  for (const std::string& line : Log()) taken += line + "\n";
  Log().clear();
  return taken.c_str();
}
