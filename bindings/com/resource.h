// Resource identifiers of Kestrova.DLL, shared by the resource script and the code.
#pragma once

// The registry script of EncodeService, of type "REGISTRY".
#define IDR_ENCODESERVICE 102
