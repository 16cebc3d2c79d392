// Host test: DrkPlay1.dll as applications reach it, through Wine's own video compression manager
// (msvfw32). The DLL is registered in a fresh Wine prefix as vidc.DRK1 and vidc.YUY2 before this
// program runs (tests/host/run_host_test.sh). Prints one line per failed check and a closing
// "N passed, N failed" line; exits non-zero on any failure.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <mmsystem.h>
#include <vfw.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {

int passed = 0;
int failed = 0;

void Check(bool ok, const char* what, long long got = 0, long long want = 0) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    std::printf("FAILED: %s (got %lld, want %lld)\n", what, got, want);
  }
}

void CheckEq(long long got, long long want, const char* what) { Check(got == want, what, got, want); }

constexpr DWORD kDrk1 = mmioFOURCC('D', 'R', 'K', '1');
constexpr DWORD kYuy2 = mmioFOURCC('Y', 'U', 'Y', '2');
constexpr UINT kValidateInstance = 0x7001;

void TestInstance(DWORD handler, const wchar_t* description) {
  HIC hic = ICOpen(ICTYPE_VIDEO, handler, ICMODE_DECOMPRESS);
  Check(hic != nullptr, "ICOpen in decompress mode");
  if (!hic) return;

  ICINFO info;
  std::memset(&info, 0, sizeof info);
  CheckEq(static_cast<long long>(ICGetInfo(hic, &info, sizeof info)), sizeof info, "ICGetInfo size");
  Check(std::wcscmp(info.szName, L"Dravik ROMU1") == 0, "ICGetInfo szName");
  Check(std::wcscmp(info.szDescription, description) == 0, "ICGetInfo szDescription");
  CheckEq(info.dwVersion, 0x10, "ICGetInfo dwVersion");
  CheckEq(info.dwVersionICM, ICVERSION, "ICGetInfo dwVersionICM");
  CheckEq(info.fccType, ICTYPE_VIDEO, "ICGetInfo fccType");

  CheckEq(ICSendMessage(hic, ICM_GETSTATE, 0, 0), 12, "ICM_GETSTATE size");
  unsigned char state[16];
  std::memset(state, 0xEE, sizeof state);
  CheckEq(ICSendMessage(hic, ICM_GETSTATE, reinterpret_cast<DWORD_PTR>(state), sizeof state), 12,
          "ICM_GETSTATE");
  DWORD fourCC;
  std::memcpy(&fourCC, state, 4);
  Check(fourCC == ((handler == kDrk1 || handler == mmioFOURCC('d', 'r', 'k', '1')) ? kDrk1 : kYuy2),
        "ICM_GETSTATE FourCC");
  CheckEq(state[12], 0xEE, "ICM_GETSTATE writes 12 bytes");
  CheckEq(ICSendMessage(hic, ICM_SETSTATE, reinterpret_cast<DWORD_PTR>(state), 12), 12,
          "ICM_SETSTATE own kind");

  DWORD quality = 0;
  CheckEq(ICSendMessage(hic, ICM_GETDEFAULTQUALITY, reinterpret_cast<DWORD_PTR>(&quality),
                        sizeof quality),
          ICERR_OK, "ICM_GETDEFAULTQUALITY");
  CheckEq(quality, 5000, "default quality");
  quality = 99;
  CheckEq(ICSendMessage(hic, ICM_SETQUALITY, 1234, 0), ICERR_OK, "ICM_SETQUALITY");
  CheckEq(ICSendMessage(hic, ICM_GETQUALITY, reinterpret_cast<DWORD_PTR>(&quality), 0), ICERR_OK,
          "ICM_GETQUALITY");
  CheckEq(quality, 0, "quality");
  Check(ICQueryAbout(hic), "ICQueryAbout");
  Check(!ICQueryConfigure(hic), "ICQueryConfigure");
  CheckEq(ICSendMessage(hic, kValidateInstance, 0, 0), ICERR_OK, "validation message");

  CheckEq(ICSendMessage(hic, ICM_COMPRESS_QUERY, 0, 0), ICERR_BADFORMAT, "ICM_COMPRESS_QUERY");
  CheckEq(ICSendMessage(hic, ICM_COMPRESS_BEGIN, 0, 0), ICERR_OK, "ICM_COMPRESS_BEGIN");
  CheckEq(ICSendMessage(hic, ICM_COMPRESS_GET_SIZE, 0, 0), 0, "ICM_COMPRESS_GET_SIZE");
  CheckEq(ICSendMessage(hic, ICM_COMPRESS_END, 0, 0), ICERR_OK, "ICM_COMPRESS_END");
  CheckEq(ICSendMessage(hic, ICM_DRAW_BEGIN, 0, 0), ICERR_UNSUPPORTED, "ICM_DRAW_BEGIN");
  CheckEq(ICSendMessage(hic, ICM_DRAW_START, 0, 0), ICERR_OK, "ICM_DRAW_START");
  CheckEq(ICSendMessage(hic, ICM_DRAW_END, 0, 0), ICERR_UNSUPPORTED, "ICM_DRAW_END");
  CheckEq(ICSendMessage(hic, ICM_DECOMPRESS_QUERY, 0, 0), ICERR_BADFORMAT,
          "ICM_DECOMPRESS_QUERY without input");

  CheckEq(ICClose(hic), ICERR_OK, "ICClose");
}

}  // namespace

int main() {
  TestInstance(kDrk1, L"Dravik ROMU1-DRK1 1.2");
  TestInstance(kYuy2, L"Dravik ROMU1-YUY2 1.2");
  TestInstance(mmioFOURCC('d', 'r', 'k', '1'), L"Dravik ROMU1-DRK1 1.2");
  TestInstance(mmioFOURCC('y', 'u', 'y', '2'), L"Dravik ROMU1-YUY2 1.2");

  // The codec only decompresses: compress and draw opens are refused.
  HIC compress = ICOpen(ICTYPE_VIDEO, kDrk1, ICMODE_COMPRESS);
  Check(compress == nullptr, "ICOpen in compress mode is refused");
  if (compress) ICClose(compress);
  HIC draw = ICOpen(ICTYPE_VIDEO, kDrk1, ICMODE_DRAW);
  Check(draw == nullptr, "ICOpen in draw mode is refused");
  if (draw) ICClose(draw);

  // Two instances at once.
  HIC a = ICOpen(ICTYPE_VIDEO, kDrk1, ICMODE_DECOMPRESS);
  HIC b = ICOpen(ICTYPE_VIDEO, kYuy2, ICMODE_QUERY);
  Check(a && b, "two instances open");
  if (a && b) {
    CheckEq(ICSendMessage(a, kValidateInstance, 0, 0), ICERR_OK, "first instance valid");
    CheckEq(ICSendMessage(b, kValidateInstance, 0, 0), ICERR_OK, "second instance valid");
  }
  if (a) ICClose(a);
  if (b) ICClose(b);

  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
