// The Windows version class the page shows and checks (GetOsVersion).
#pragma once

namespace velmora {

// From the numbers RtlGetNtVersionNumbers reports; only the low 16 bits of
// the build count. 0 below 6; 7 for 6.1; 8 for 6.3; 12 for any other 6.x;
// 10.0 gives 10 up to build 21996 and 11 from 21997; anything else 12.
int windowsVersionClass(unsigned major, unsigned minor, unsigned build);

}  // namespace velmora
