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
threads that each use their own Label never wait for one another; threads
that share one Label take turns, one call at a time. A text that the label
cannot hold as given (too long, a character outside Windows-1252, a NUL) is
refused with KestrovaError and the property keeps its value. The library is
found through the environment variable KESTROVA_LIBRARY (a path), then as
the system's libkestrova.so.1.
"""

import ctypes
import ctypes.util
import functools
import os
import threading

BMP, GIF, PNG, SVG = 1, 2, 3, 4  # enum kestrova_format

_TEXT_SIZE = 384  # KESTROVA_TEXT_SIZE
_ERROR_TEXT = -9  # KESTROVA_ERROR_TEXT


class KestrovaError(Exception):
    """A call that the library refused: a text that does not fit, an unknown format, no memory."""


def _load(path=None):
    path = path or os.environ.get("KESTROVA_LIBRARY") or ctypes.util.find_library("kestrova") or "libkestrova.so.1"
    try:
        lib = ctypes.CDLL(path)
    except OSError as error:
        raise ImportError(
            f"kestrova: cannot load the library {path!r} ({error}); install libkestrova, "
            "or set KESTROVA_LIBRARY to the path of libkestrova.so.1") from None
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
    lib.kestrova_set_text_bytes.argtypes = [label_p, ctypes.POINTER(ctypes.c_ubyte), ctypes.c_size_t]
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


def _bytes(text, what):
    """text as the library takes it: UTF-8 without a NUL, which would end it early."""
    data = os.fsencode(text) if what == "path" else text.encode()
    if b"\0" in data:
        raise KestrovaError(f"the {what} holds a NUL character")
    return data


def _serialised(method):
    """One call of a Label at a time, whatever the threads sharing it."""
    @functools.wraps(method)
    def call(self, *args, **kwargs):
        with self._lock:
            return method(self, *args, **kwargs)
    return call


class Label:
    """One label: the properties of EncodeService, then write_file or render.

    Numbers are stored as the service stores them (16-bit values wrap, colours
    are 0x00BBGGRR); texts are str, and coded_text also bytes, taken as they
    are (NULs and bytes that are no UTF-8 included). A second write_file or render without
    init_workspace() between adds its rows below the first one's, as the
    service does.
    """

    _handle = None

    def __init__(self):
        self._lock = threading.RLock()
        # Kept for close(), which may run while the interpreter shuts down.
        self._lib = _library()
        self._handle = self._lib.kestrova_new()
        if not self._handle:
            raise MemoryError("kestrova_new")

    @_serialised
    def close(self):
        if self._handle:
            self._lib.kestrova_free(self._handle)
            self._handle = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        if hasattr(self, "_lock"):
            self.close()

    @_serialised
    def init_workspace(self):
        _check(_library().kestrova_init_workspace(self._handle))

    @_serialised
    def free_workspace(self):
        _check(_library().kestrova_free_workspace(self._handle))

    @_serialised
    def set_option(self, name, value):
        """Sets an option of a symbology chosen by name, as the command names it without "--":
        set_option("ec-level", "Q"), set_option("eci", False)."""
        if isinstance(value, bool):
            value = "yes" if value else "no"
        status = _library().kestrova_set_option(self._handle, _bytes(name, "option name"),
                                                _bytes(str(value), "option value"))
        if status < 0:
            raise KestrovaError(self.output_error or _library().kestrova_status_text(status).decode())

    @_serialised
    def write_file(self, path):
        """True when the text was encoded and the file written, as Encode2File's 1.

        A text that the encoding refused writes no file and leaves an existing one as it was.
        """
        return _check(_library().kestrova_write_file(self._handle, _bytes(path, "path"))) == 1

    @_serialised
    def render(self, image_format=PNG):
        """The file that write_file would write, as bytes, or None when no picture was made.

        Unlike write_file, a refused text still gives its empty symbol; result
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
    @_serialised
    def result(self):
        """The last encoding's result code: below 5 the text was encoded."""
        value = ctypes.c_int()
        _check(_library().kestrova_get_result(self._handle, ctypes.byref(value)))
        return value.value

    @property
    @_serialised
    def message(self):
        """The message that the last encoding left, '' for none."""
        return self._text(_library().kestrova_get_message)

    @property
    @_serialised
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

    @_serialised
    def get(self):
        value = kind()
        _check(getattr(_library(), getter)(self._handle, ctypes.byref(value)))
        return value.value

    @_serialised
    def put(self, value):
        _check(getattr(_library(), setter)(self._handle, kind(value)))

    return property(get, put)


def _text_property(name):
    setter = "kestrova_set_" + name
    getter = "kestrova_get_" + name

    @_serialised
    def get(self):
        return self._text(getattr(_library(), getter))

    @_serialised
    def put(self, value):
        if isinstance(value, (bytes, bytearray)) and name == "coded_text":
            # The text's bytes as they are, NULs and bytes that are no UTF-8 included.
            data = bytes(value)
            buffer = (ctypes.c_ubyte * len(data)).from_buffer_copy(data)
            status = _library().kestrova_set_text_bytes(self._handle, buffer, len(data))
        else:
            status = getattr(_library(), setter)(self._handle, _bytes(value, "text"))
        if status == _ERROR_TEXT:
            raise KestrovaError(f"{name}: {self._text(_library().kestrova_get_output_error)}")
        _check(status)

    return property(get, put)


def _symbology_property():
    number = _number_property("symbology", ctypes.c_int16)

    @_serialised
    def put(self, value):
        """A number of the host's numbering, or a name ("code128", "qrcode")."""
        if isinstance(value, str):
            _check(_library().kestrova_set_symbology_name(self._handle, _bytes(value, "symbology name")))
        else:
            number.fset(self, value)

    return property(number.fget, put)


for _name, _kind in _NUMBERS.items():
    setattr(Label, _name, _number_property(_name, _kind))
Label.symbology = _symbology_property()
for _name in _TEXTS:
    setattr(Label, _name, _text_property(_name))
