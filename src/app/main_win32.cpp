// The program's entry point.
#include <windows.h>
#include <ole2.h>

#include "app/startup.h"
#include "common/paths.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Drag and drop inside the window needs OLE on the UI thread.
  const HRESULT ole = OleInitialize(nullptr);

  velmora::prepareProgramLog(velmora::programFolder());
  velmora::logProgramVersion();

  if (SUCCEEDED(ole)) OleUninitialize();
  return 0;
}
