// The library's lock count: the objects, the outside holders of the class
// factory and the LockServer locks that keep Kestrova.DLL loaded.
#pragma once

namespace kestrova::com {

void LockModule();
void UnlockModule();

}  // namespace kestrova::com
