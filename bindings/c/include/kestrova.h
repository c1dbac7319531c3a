/* Kestrova's C interface: a barcode label made from a handful of properties
 * and written as a BMP, GIF or PNG file, or to memory as any of those or SVG.
 *
 * A kestrova_label is a label of its own: its settings, its text, its rows of
 * modules and its last picture. Labels share nothing, so threads that each
 * use their own label never wait for one another. One label is meant for one
 * thread at a time; a call made while another thread's call on the same
 * label is under way is refused with KESTROVA_ERROR_BUSY and changes nothing
 * (kestrova_free excepted: a label must not be freed while it is in use).
 *
 * The properties are those of the EncodeService object, with its types and
 * meaning. The 16-bit numbers are stored sign-extended and read back as their
 * low 16 bits. Texts are UTF-8; they are stored in the component's code page,
 * Windows-1252, in buffers of CodedText 99 bytes, CharSet 127, Prefix and
 * Surfix 31 each. A text that the code page or its buffer cannot hold as
 * given is refused with KESTROVA_ERROR_TEXT, the reason in
 * kestrova_get_output_error, and the property keeps its value; a symbology
 * chosen by name takes a CodedText of any length and characters.
 * Colours are 0x00BBGGRR, red in the low byte. No property checks its value:
 * the encoding judges it.
 *
 * A label keeps its state from one encoding to the next, as the service's
 * does: a second kestrova_write_file or kestrova_render without
 * kestrova_init_workspace between adds its rows below the first one's and
 * encodes the CodedText that the first left (check characters included). A
 * host that makes one label after another calls kestrova_init_workspace and
 * sets the properties for each.
 *
 * Every call that returns an int but kestrova_write_file and kestrova_render
 * returns a status: KESTROVA_OK or more when it did its work, a negative
 * KESTROVA_ERROR_* when it did nothing; a null label or pointer is
 * KESTROVA_ERROR_NULL. kestrova_write_file and kestrova_render give 1 or 0
 * as the service's Encode2File does, and a negative status for arguments that
 * the service cannot be given, so a host tests them for 1. No call lets an
 * exception out or ends the process. */
#ifndef KESTROVA_H
#define KESTROVA_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define KESTROVA_API __attribute__((visibility("default")))
#else
#define KESTROVA_API
#endif

#ifdef __cplusplus
#define KESTROVA_NOEXCEPT noexcept
extern "C" {
#else
#define KESTROVA_NOEXCEPT
#endif

typedef struct kestrova_label kestrova_label;

/* What a call came to. */
enum kestrova_status {
    KESTROVA_OK = 0,
    /* no longer given: such a text is refused with KESTROVA_ERROR_TEXT */
    KESTROVA_TEXT_CHANGED = 1,
    KESTROVA_ERROR_NULL = -1,     /* a null label or pointer */
    KESTROVA_ERROR_UTF8 = -2,     /* a text that is not well-formed UTF-8; the property keeps its value */
    KESTROVA_ERROR_FORMAT = -3,   /* a format other than those below */
    KESTROVA_ERROR_SIZE = -4,     /* a getter's buffer too small for the text; it receives the empty text */
    KESTROVA_ERROR_MEMORY = -5,   /* memory ran out */
    KESTROVA_ERROR_INTERNAL = -6, /* a failure that the interface did not expect */
    KESTROVA_ERROR_NAME = -7,     /* a symbology name that no symbology has */
    KESTROVA_ERROR_OPTION = -8,   /* an unknown option, or a value that the option refuses */
    KESTROVA_ERROR_TEXT = -9,     /* a text too long for its buffer or outside the code page; the property keeps its value */
    KESTROVA_ERROR_BUSY = -10     /* another thread's call on the same label is under way; nothing changed */
};

/* Image formats: the three that a file name's extension selects, and SVG,
 * PDF and EPS, which kestrova_render writes from the same drawing. */
enum kestrova_format {
    KESTROVA_FORMAT_BMP = 1,
    KESTROVA_FORMAT_GIF = 2,
    KESTROVA_FORMAT_PNG = 3,
    KESTROVA_FORMAT_SVG = 4,
    KESTROVA_FORMAT_PDF = 5,
    KESTROVA_FORMAT_EPS = 6
};

/* The encoding's result codes, which kestrova_get_result gives. Below 5 the
 * text was encoded; every code but 0 comes with a message. */
enum kestrova_result {
    KESTROVA_RESULT_OK = 0,
    KESTROVA_RESULT_DATA_WARNING = 1,
    KESTROVA_RESULT_WARNING = 2,
    KESTROVA_RESULT_BAD_LENGTH = 5,
    KESTROVA_RESULT_INVALID_INPUT = 6,
    KESTROVA_RESULT_BAD_CHECK_DIGIT = 7,
    KESTROVA_RESULT_UNSUPPORTED = 8,
    KESTROVA_RESULT_BAD_CHARACTERS = 13
};

/* Large enough for every property text and message that a getter gives,
 * with its terminator. */
#define KESTROVA_TEXT_SIZE 384

/* A new label in the state that kestrova_init_workspace gives (symbology 1,
 * quiet zones of 20 modules, black on white, every text empty), or null when
 * memory runs out. */
KESTROVA_API kestrova_label *kestrova_new(void) KESTROVA_NOEXCEPT;
/* Releases the label and its picture; a null label is ignored. */
KESTROVA_API void kestrova_free(kestrova_label *label) KESTROVA_NOEXCEPT;

/* InitWorkspace: every property back to its reset value, the rows, the
 * result and the message cleared; the picture stays. */
KESTROVA_API int kestrova_init_workspace(kestrova_label *label) KESTROVA_NOEXCEPT;
/* FreeWorkspace: releases the last picture; the properties stay. */
KESTROVA_API int kestrova_free_workspace(kestrova_label *label) KESTROVA_NOEXCEPT;

/* Encode2File: encodes, draws and saves to path. The format follows the
 * text after the path's last '.', in any case: "bmp", "gif" or "png"; a path
 * with no '.', or whose only '.' is its first character, gets ".PNG"
 * appended; any other text writes nothing. The whole path counts, so a '.'
 * in a folder name with none after it selects no format. The file appears
 * whole or not at all: an existing file is replaced only by a complete one.
 * 1 when the text was encoded, every row of it is in the picture and the
 * file was written; 0 otherwise, with the reason in kestrova_get_result,
 * kestrova_get_message or kestrova_get_output_error. A text that the
 * encoding refused writes no file and leaves an existing one untouched. */
KESTROVA_API int kestrova_write_file(kestrova_label *label, const char *path) KESTROVA_NOEXCEPT;

/* The same to memory: encodes, draws and puts the file that
 * kestrova_write_file would write in the format into *bytes, *size bytes (for
 * KESTROVA_FORMAT_SVG, an SVG document of the same picture, sized in pixels; for
 * PDF and EPS, the picture at 96 dots per inch),
 * allocated for the caller, who releases them with kestrova_free_bytes. 1 or
 * 0 as kestrova_write_file gives; *bytes is null and *size 0 when no picture
 * was made. KESTROVA_ERROR_FORMAT, without encoding, for an unknown format. */
KESTROVA_API int kestrova_render(kestrova_label *label, int format, unsigned char **bytes,
                                 size_t *size) KESTROVA_NOEXCEPT;
/* Releases what kestrova_render gave; null is ignored. */
KESTROVA_API void kestrova_free_bytes(unsigned char *bytes) KESTROVA_NOEXCEPT;

/* Chooses the symbology by name, as `kestrova --list-symbologies` lists
 * them, without regard to case, '-' or '_' ("code128", "qrcode", "qr"). A
 * symbology that has a number sets the Symbology property to it; one that
 * has none (QR Code) is encoded from the whole text as UTF-8, of any length,
 * and CodedText is then its caption. Setting Symbology by number, or
 * kestrova_init_workspace, goes back to the numbers. */
KESTROVA_API int kestrova_set_symbology_name(kestrova_label *label, const char *name) KESTROVA_NOEXCEPT;

/* Sets an option of the symbologies chosen by name, as the command names it
 * without its "--" ("ec-level" to "Q", "symbol-version" to "5", "mask",
 * "eci" to "yes" or "no", "quiet-zone"); kestrova_init_workspace resets them.
 * KESTROVA_ERROR_OPTION for an unknown option or a value that it refuses,
 * with the reason in kestrova_get_output_error. */
KESTROVA_API int kestrova_set_option(kestrova_label *label, const char *name, const char *value) KESTROVA_NOEXCEPT;

/* The result code of the last encoding (enum kestrova_result), 0 before any. */
KESTROVA_API int kestrova_get_result(const kestrova_label *label, int *result) KESTROVA_NOEXCEPT;
/* The message that the encoding left ("error: input too long"), empty for none. */
KESTROVA_API int kestrova_get_message(const kestrova_label *label, char *buffer, size_t size) KESTROVA_NOEXCEPT;
/* Why the last kestrova_write_file or kestrova_render gave no file or bytes,
 * or why a setter refused its text or option: the system's words
 * ("Permission denied") or the interface's ("the extension selects no
 * format"); empty when they were made. */
KESTROVA_API int kestrova_get_output_error(const kestrova_label *label, char *buffer, size_t size) KESTROVA_NOEXCEPT;

/* A short English description of a status. */
KESTROVA_API const char *kestrova_status_text(int status) KESTROVA_NOEXCEPT;

/* The properties. Text getters write the UTF-8 text and its terminator into
 * buffer, size bytes at most; KESTROVA_TEXT_SIZE is always enough. */
KESTROVA_API int kestrova_set_symbology(kestrova_label *label, int16_t value) KESTROVA_NOEXCEPT;
KESTROVA_API int kestrova_get_symbology(const kestrova_label *label, int16_t *value) KESTROVA_NOEXCEPT;
KESTROVA_API int kestrova_set_white_space_width(kestrova_label *label, int16_t value) KESTROVA_NOEXCEPT;
KESTROVA_API int kestrova_get_white_space_width(const kestrova_label *label, int16_t *value) KESTROVA_NOEXCEPT;
KESTROVA_API int kestrova_set_border_width(kestrova_label *label, int16_t value) KESTROVA_NOEXCEPT;
KESTROVA_API int kestrova_get_border_width(const kestrova_label *label, int16_t *value) KESTROVA_NOEXCEPT;
KESTROVA_API int kestrova_set_output_options(kestrova_label *label, int16_t value) KESTROVA_NOEXCEPT;
KESTROVA_API int kestrova_get_output_options(const kestrova_label *label, int16_t *value) KESTROVA_NOEXCEPT;
KESTROVA_API int kestrova_set_rotate_angle(kestrova_label *label, int16_t value) KESTROVA_NOEXCEPT;
KESTROVA_API int kestrova_get_rotate_angle(const kestrova_label *label, int16_t *value) KESTROVA_NOEXCEPT;
KESTROVA_API int kestrova_set_text_align(kestrova_label *label, int32_t value) KESTROVA_NOEXCEPT;
KESTROVA_API int kestrova_get_text_align(const kestrova_label *label, int32_t *value) KESTROVA_NOEXCEPT;
KESTROVA_API int kestrova_set_char_size(kestrova_label *label, int16_t value) KESTROVA_NOEXCEPT;
KESTROVA_API int kestrova_get_char_size(const kestrova_label *label, int16_t *value) KESTROVA_NOEXCEPT;
KESTROVA_API int kestrova_set_char_set(kestrova_label *label, const char *text) KESTROVA_NOEXCEPT;
KESTROVA_API int kestrova_get_char_set(const kestrova_label *label, char *buffer, size_t size) KESTROVA_NOEXCEPT;
KESTROVA_API int kestrova_set_coded_text(kestrova_label *label, const char *text) KESTROVA_NOEXCEPT;
/* Sets the text as size bytes, NULs and bytes that are no UTF-8 included: a
 * symbology chosen by name encodes them as they are (without the UTF-8 ECI
 * where they are no UTF-8); a numbered one takes them as code-page bytes,
 * at most 99 and no NUL, else KESTROVA_ERROR_TEXT with the reason. */
KESTROVA_API int kestrova_set_text_bytes(kestrova_label *label, const unsigned char *bytes, size_t size) KESTROVA_NOEXCEPT;
KESTROVA_API int kestrova_get_coded_text(const kestrova_label *label, char *buffer, size_t size) KESTROVA_NOEXCEPT;
KESTROVA_API int kestrova_set_prefix(kestrova_label *label, const char *text) KESTROVA_NOEXCEPT;
KESTROVA_API int kestrova_get_prefix(const kestrova_label *label, char *buffer, size_t size) KESTROVA_NOEXCEPT;
KESTROVA_API int kestrova_set_surfix(kestrova_label *label, const char *text) KESTROVA_NOEXCEPT;
KESTROVA_API int kestrova_get_surfix(const kestrova_label *label, char *buffer, size_t size) KESTROVA_NOEXCEPT;
KESTROVA_API int kestrova_set_fore_color(kestrova_label *label, uint32_t value) KESTROVA_NOEXCEPT;
KESTROVA_API int kestrova_get_fore_color(const kestrova_label *label, uint32_t *value) KESTROVA_NOEXCEPT;
KESTROVA_API int kestrova_set_back_color(kestrova_label *label, uint32_t value) KESTROVA_NOEXCEPT;
KESTROVA_API int kestrova_get_back_color(const kestrova_label *label, uint32_t *value) KESTROVA_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
