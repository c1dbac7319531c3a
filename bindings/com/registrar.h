// Runs a registry script: the tree of keys and values that a class writes
// on registration and removes on unregistration.
//
// The script is a sequence of HKCR blocks of keys:
//
//     [NoRemove | ForceRemove] name [= s 'text'] [{ ... }]
//     val name = s 'text'
//
// A name is a word or a quoted text ('' stands for one quote); %MODULE% in a
// text is the module's full file name. Registering writes every key and value;
// a ForceRemove key is first deleted whole when present. Unregistering deletes
// every key with everything below it, except NoRemove keys, which stay and are
// only searched for the keys inside them.
#pragma once

#include <windows.h>

#include <string_view>

namespace kestrova::com {

enum class RegistryAction { Register, Unregister };

// S_OK, or the first failure: E_INVALIDARG for a script it cannot read, or
// the registry's own error. The script's HKCR stands for classesRoot: the
// machine's HKEY_CLASSES_ROOT, or a user's HKCU\Software\Classes.
HRESULT RunRegistryScript(std::string_view script, std::wstring_view modulePath, RegistryAction action,
                          HKEY classesRoot = HKEY_CLASSES_ROOT);

}  // namespace kestrova::com
