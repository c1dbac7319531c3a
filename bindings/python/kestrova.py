"""Barcode labels from Python through libkestrova's C interface (ctypes only).

    import kestrova

    label = kestrova.Label()
    label.symbology = 20            # Code 128, or by name: "code128", "qrcode"
    label.coded_text = "KESTROVA-128"
    label.char_size = 20            # caption height in pixels
    label.border_width = 12
    label.text_align = 9            # centred, below the bars
    if not label.write_file("label.png"):
        print(label.result, label.message, label.output_error)
    png = label.render(kestrova.PNG)  # the same file as bytes

Each Label has its own state, as a handle of the C interface does, so
threads that each use their own Label never wait for one another. The
library is found through the environment variable KESTROVA_LIBRARY (a path),
then as the system's libkestrova.so.1.
"""

import ctypes
import ctypes.util
import os
import warnings

BMP, GIF, PNG, SVG = 1, 2, 3, 4  # enum kestrova_format

_TEXT_SIZE = 384  # KESTROVA_TEXT_SIZE
_TEXT_CHANGED = 1  # KESTROVA_TEXT_CHANGED


class KestrovaError(Exception):
    """A call that the library refused: a text that is not UTF-8, an unknown format, no memory."""


class TextChangedWarning(UserWarning):
    """A text was stored cut to its buffer, or with '?' for characters outside Windows-1252."""


def _load(path=None):
    path = path or os.environ.get("KESTROVA_LIBRARY") or ctypes.util.find_library("kestrova") or "libkestrova.so.1"
    lib = ctypes.CDLL(path)
    label_p = ctypes.c_void_p
    lib.kestrova_new.restype = label_p
    lib.kestrova_new.argtypes = []
    lib.kestrova_free.restype = None
    lib.kestrova_free.argtypes = [label_p]
    lib.kestrova_free_bytes.restype = None
    lib.kestrova_free_bytes.argtypes = [ctypes.POINTER(ctypes.c_ubyte)]
    lib.kestrova_status_text.restype = ctypes.c_char_p
    lib.kestrova_status_text.argtypes = [ctypes.c_int]
    for name in ("init_workspace", "free_workspace"):
        getattr(lib, "kestrova_" + name).argtypes = [label_p]
    lib.kestrova_write_file.argtypes = [label_p, ctypes.c_char_p]
    lib.kestrova_render.argtypes = [
        label_p, ctypes.c_int, ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte)), ctypes.POINTER(ctypes.c_size_t)]
    lib.kestrova_get_result.argtypes = [label_p, ctypes.POINTER(ctypes.c_int)]
    lib.kestrova_set_symbology_name.argtypes = [label_p, ctypes.c_char_p]
    lib.kestrova_set_option.argtypes = [label_p, ctypes.c_char_p, ctypes.c_char_p]
    for name in ("message", "output_error"):
        getattr(lib, "kestrova_get_" + name).argtypes = [label_p, ctypes.c_char_p, ctypes.c_size_t]
    for name, kind in _NUMBERS.items():
        getattr(lib, "kestrova_set_" + name).argtypes = [label_p, kind]
        getattr(lib, "kestrova_get_" + name).argtypes = [label_p, ctypes.POINTER(kind)]
    for name in _TEXTS:
        getattr(lib, "kestrova_set_" + name).argtypes = [label_p, ctypes.c_char_p]
        getattr(lib, "kestrova_get_" + name).argtypes = [label_p, ctypes.c_char_p, ctypes.c_size_t]
    return lib


_NUMBERS = {
    "symbology": ctypes.c_int16,
    "white_space_width": ctypes.c_int16,
    "border_width": ctypes.c_int16,
    "output_options": ctypes.c_int16,
    "rotate_angle": ctypes.c_int16,
    "text_align": ctypes.c_int32,
    "char_size": ctypes.c_int16,
    "fore_color": ctypes.c_uint32,
    "back_color": ctypes.c_uint32,
}
_TEXTS = ("char_set", "coded_text", "prefix", "surfix")

_lib = None


def _library():
    global _lib
    if _lib is None:
        _lib = _load()
    return _lib


def _check(status):
    if status < 0:
        raise KestrovaError(_library().kestrova_status_text(status).decode())
    return status


class Label:
    """One label: the properties of EncodeService, then write_file or render.

    Numbers are stored as the service stores them (16-bit values wrap, colours
    are 0x00BBGGRR); texts are str. A second write_file or render without
    init_workspace() between adds its rows below the first one's, as the
    service does.
    """

    _handle = None

    def __init__(self):
        # Kept for close(), which may run while the interpreter shuts down.
        self._lib = _library()
        self._handle = self._lib.kestrova_new()
        if not self._handle:
            raise MemoryError("kestrova_new")

    def close(self):
        if self._handle:
            self._lib.kestrova_free(self._handle)
            self._handle = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        self.close()

    def init_workspace(self):
        _check(_library().kestrova_init_workspace(self._handle))

    def free_workspace(self):
        _check(_library().kestrova_free_workspace(self._handle))

    def set_option(self, name, value):
        """Sets an option of a symbology chosen by name, as the command names it without "--":
        set_option("ec-level", "Q"), set_option("eci", False)."""
        if isinstance(value, bool):
            value = "yes" if value else "no"
        status = _library().kestrova_set_option(self._handle, name.encode(), str(value).encode())
        if status < 0:
            raise KestrovaError(self.output_error or _library().kestrova_status_text(status).decode())

    def write_file(self, path):
        """True when the text was encoded and the file written, as Encode2File's 1."""
        return _check(_library().kestrova_write_file(self._handle, os.fsencode(path))) == 1

    def render(self, image_format=PNG):
        """The file that write_file would write, as bytes, or None when no picture was made.

        Like write_file, a refused text still gives its empty symbol; result
        and message say whether the text was encoded.
        """
        data = ctypes.POINTER(ctypes.c_ubyte)()
        size = ctypes.c_size_t()
        _check(_library().kestrova_render(self._handle, image_format, ctypes.byref(data), ctypes.byref(size)))
        if not data:
            return None
        try:
            return ctypes.string_at(data, size.value)
        finally:
            _library().kestrova_free_bytes(data)

    @property
    def result(self):
        """The last encoding's result code: below 5 the text was encoded."""
        value = ctypes.c_int()
        _check(_library().kestrova_get_result(self._handle, ctypes.byref(value)))
        return value.value

    @property
    def message(self):
        """The message that the last encoding left, '' for none."""
        return self._text(_library().kestrova_get_message)

    @property
    def output_error(self):
        """Why the last write_file or render made no file or bytes, '' when it made them."""
        return self._text(_library().kestrova_get_output_error)

    def _text(self, getter):
        buffer = ctypes.create_string_buffer(_TEXT_SIZE)
        _check(getter(self._handle, buffer, _TEXT_SIZE))
        return buffer.value.decode()


def _number_property(name, kind):
    setter = "kestrova_set_" + name
    getter = "kestrova_get_" + name

    def get(self):
        value = kind()
        _check(getattr(_library(), getter)(self._handle, ctypes.byref(value)))
        return value.value

    def put(self, value):
        _check(getattr(_library(), setter)(self._handle, kind(value)))

    return property(get, put)


def _text_property(name):
    setter = "kestrova_set_" + name
    getter = "kestrova_get_" + name

    def get(self):
        return self._text(getattr(_library(), getter))

    def put(self, value):
        if _check(getattr(_library(), setter)(self._handle, value.encode())) == _TEXT_CHANGED:
            warnings.warn(f"{name} stored as {get(self)!r}", TextChangedWarning, stacklevel=2)

    return property(get, put)


def _symbology_property():
    number = _number_property("symbology", ctypes.c_int16)

    def put(self, value):
        """A number of the host's numbering, or a name ("code128", "qrcode")."""
        if isinstance(value, str):
            _check(_library().kestrova_set_symbology_name(self._handle, value.encode()))
        else:
            number.fset(self, value)

    return property(number.fget, put)


for _name, _kind in _NUMBERS.items():
    setattr(Label, _name, _number_property(_name, _kind))
Label.symbology = _symbology_property()
for _name in _TEXTS:
    setattr(Label, _name, _text_property(_name))
