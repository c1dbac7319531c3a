"""The Python example module: a label written and read back as a label
printer's script would, through libkestrova.so and ctypes alone."""

import os
import struct
import tempfile
import unittest
import threading

import kestrova

# Code 128 "ABC" in set B, from its symbol characters.
START_B, A, B, C = "11010010000", "10100011000", "10001011000", "10001000110"
CHECK_1, STOP = "11001101100", "1100011101011"
ROW_ABC = START_B + A + B + C + CHECK_1 + STOP


def read_bmp(data):
    """Width, height and a function giving the (red, green, blue) of a pixel, y from the top."""
    assert data[:2] == b"BM"
    offset, = struct.unpack_from("<I", data, 10)
    width, height, planes, bits = struct.unpack_from("<iiHH", data, 18)
    assert (planes, bits) == (1, 24)
    stride = (width * 3 + 3) // 4 * 4

    def pixel(x, y):
        at = offset + (height - 1 - y) * stride + 3 * x
        blue, green, red = data[at:at + 3]
        return red, green, blue

    return width, height, pixel


class LabelTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.label = kestrova.Label()
        self.label.symbology = 20
        self.label.coded_text = "ABC"

    def tearDown(self):
        self.label.close()
        self.folder.cleanup()

    def path(self, name):
        return os.path.join(self.folder.name, name)

    def test_a_written_bmp_shows_the_code_128_symbol_between_its_quiet_zones(self):
        self.assertTrue(self.label.write_file(self.path("label.bmp")))
        self.assertEqual(self.label.result, 0)
        self.assertEqual(self.label.message, "")
        with open(self.path("label.bmp"), "rb") as file:
            width, height, pixel = read_bmp(file.read())
        self.assertEqual((width, height), (2 * len(ROW_ABC) + 4 * 20, 100))
        # Two pixels a module, after a quiet zone of 20 modules.
        modules = "".join("1" if pixel(40 + 2 * m, height // 2) == (0, 0, 0) else "0" for m in range(len(ROW_ABC)))
        self.assertEqual(modules, ROW_ABC)
        self.assertEqual({pixel(x, height // 2) for x in range(40)}, {(255, 255, 255)})

    def captioned(self):
        """The label anew, with its text centred in the border band below the bars."""
        self.label.init_workspace()
        self.label.symbology = 20
        self.label.coded_text = "ABC"
        self.label.char_size = 20
        self.label.border_width = 12
        self.label.text_align = 9

    def test_rendering_gives_the_bytes_of_the_file(self):
        for name, fmt, signature in (("label.png", kestrova.PNG, b"\x89PNG"), ("label.gif", kestrova.GIF, b"GIF89a")):
            with self.subTest(name):
                self.captioned()
                self.assertTrue(self.label.write_file(self.path(name)))
                self.captioned()
                data = self.label.render(fmt)
                self.assertTrue(data.startswith(signature))
                with open(self.path(name), "rb") as file:
                    self.assertEqual(data, file.read())

    def test_rendering_as_svg_gives_a_document_of_the_same_size(self):
        self.captioned()
        document = self.label.render(kestrova.SVG).decode("utf-8")
        self.assertTrue(document.startswith("<?xml"))
        self.assertIn('width="264" height="100"', document)
        self.assertTrue(document.rstrip().endswith("</svg>"))

    def test_a_symbology_by_name_with_its_options(self):
        self.label.symbology = "qrcode"
        self.label.coded_text = "Zoë " + "7" * 150
        self.label.set_option("ec-level", "H")
        self.label.set_option("eci", True)
        self.assertTrue(self.label.write_file(self.path("qr.png")))
        self.assertEqual(self.label.result, 0)
        with self.assertRaisesRegex(kestrova.KestrovaError, "ec-levels"):
            self.label.set_option("ec-levels", "H")
        with self.assertRaises(kestrova.KestrovaError):
            self.label.symbology = "no-such-code"
        self.label.symbology = "code128"
        self.assertEqual(self.label.symbology, 20)

    def test_a_text_given_as_bytes_is_encoded_as_it_is(self):
        self.label.symbology = "qrcode"
        self.label.coded_text = bytes(range(256))
        self.assertTrue(self.label.write_file(self.path("bytes.png")))
        self.assertEqual(self.label.result, 0)
        self.label.symbology = 20
        with self.assertRaisesRegex(kestrova.KestrovaError, "NUL"):
            self.label.coded_text = b"A\0B"

    def test_a_refused_text_says_why(self):
        self.label.symbology = 27
        self.assertFalse(self.label.write_file(self.path("label.png")))
        self.assertEqual(self.label.result, 8)
        self.assertEqual(self.label.message, "error: UPCD1 not supported")
        self.assertIn("refused", self.label.output_error)
        self.assertEqual(os.listdir(self.folder.name), [])

    def test_a_refused_text_leaves_an_existing_file_alone(self):
        self.label.symbology = 20
        self.label.coded_text = "GOOD"
        self.assertTrue(self.label.write_file(self.path("good.png")))
        with open(self.path("good.png"), "rb") as f:
            good = f.read()
        self.label.init_workspace()
        self.label.symbology = 13
        self.label.coded_text = "12AB"
        self.assertFalse(self.label.write_file(self.path("good.png")))
        with open(self.path("good.png"), "rb") as f:
            self.assertEqual(f.read(), good)

    def test_a_name_that_selects_no_format_writes_nothing(self):
        self.assertFalse(self.label.write_file(self.path("label.jpg")))
        self.assertIn("extension", self.label.output_error)
        self.assertEqual(os.listdir(self.folder.name), [])

    def test_properties_keep_their_types(self):
        self.label.coded_text = "caf\u00e9 \u20ac"
        self.assertEqual(self.label.coded_text, "caf\u00e9 \u20ac")
        self.label.symbology = -1
        self.assertEqual(self.label.symbology, -1)
        self.label.text_align = 0x12345678
        self.assertEqual(self.label.text_align, 0x12345678)
        self.label.fore_color = 0x00C08040
        self.assertEqual(self.label.fore_color, 0x00C08040)

    def test_a_text_that_does_not_fit_is_refused_and_the_property_kept(self):
        self.label.coded_text = "KEPT"
        self.label.prefix = "No. "
        cases = [
            ("prefix", "x" * 40, "at most 31"),
            ("coded_text", "Zo\u00eb \u65e5\u672c \u21165", r"U\+65E5"),
            ("coded_text", "A\0B", "NUL"),
        ]
        for name, text, reason in cases:
            with self.subTest(name=name, text=text):
                with self.assertRaisesRegex(kestrova.KestrovaError, reason):
                    setattr(self.label, name, text)
        self.assertEqual(self.label.prefix, "No. ")
        self.assertEqual(self.label.coded_text, "KEPT")

    def test_a_path_holding_a_nul_writes_nothing(self):
        self.label.coded_text = "ABC"
        with self.assertRaisesRegex(kestrova.KestrovaError, "NUL"):
            self.label.write_file(self.path("keep\0.png"))
        self.assertEqual(os.listdir(self.folder.name), [])

    def test_threads_sharing_a_label_take_turns(self):
        errors = []

        def work(n):
            try:
                for _ in range(50):
                    self.label.init_workspace()
                    self.label.symbology = 20
                    self.label.coded_text = "ABC"
                    self.label.write_file(self.path(f"t{n}.png"))
            except Exception as error:  # noqa: BLE001 - any failure is the finding
                errors.append(error)

        threads = [threading.Thread(target=work, args=(n,)) for n in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(errors, [])

    def test_an_unknown_format_raises(self):
        with self.assertRaises(kestrova.KestrovaError):
            self.label.render(9)


if __name__ == "__main__":
    unittest.main()
