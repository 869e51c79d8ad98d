"""The Python module: every kind of example read back, the stored types, the converter's
picture, errors raised instead of exits, and reading from two threads."""
import os
import struct
import subprocess
import threading

import numpy as np
import pytest

import vornex

SIZE = 128


def moon_pixels(folder):
    """The 8-bit moon every example is written from: the data records of moon.lbl."""
    data = (folder / "moon.lbl").read_bytes()[4 * SIZE:4 * SIZE + SIZE * SIZE]
    return np.frombuffer(data, dtype=np.uint8).reshape(SIZE, SIZE)


@pytest.mark.parametrize("name, dtype, made", [
    ("moon.lbl", "uint8", lambda p: p),
    ("moon16.lbl", "uint16", lambda p: p.astype(np.uint16) * 100 + 1000),
    ("moonf.lbl", "float32", lambda p: np.float32(0.01) + np.float32(0.0025) * p.astype(np.float32)),
    ("moonhfd.lbl", "uint8", lambda p: p),
    ("moonpp.lbl", "int16", lambda p: p.astype(np.int16) * 16 + 64),
    ("moongif.gif", "uint8", lambda p: p),
    ("mooncam.imq", "uint8", lambda p: p),
])
def test_every_example_kind_reads_back_the_samples_it_was_written_from(examples, name, dtype, made):
    product = vornex.open(examples / name)
    image = product.read()
    assert image.dtype == np.dtype(dtype)
    assert image.shape == (SIZE, SIZE)
    np.testing.assert_array_equal(image, made(moon_pixels(examples)))
    assert product.images[0].shape == (SIZE, SIZE)


def test_clementine_comes_back_close_to_the_moon(examples):
    image = vornex.open(examples / "moonclem.lbl").read()
    assert image.dtype == np.uint8
    difference = np.abs(image.astype(int) - moon_pixels(examples).astype(int))
    assert difference.mean() < 4


def write_image(path, sample_type, bits, data, lines=2, samples=3):
    label = (f"RECORD_TYPE = FIXED_LENGTH\r\nRECORD_BYTES = 512\r\nFILE_RECORDS = 2\r\n"
             f"LABEL_RECORDS = 1\r\n^IMAGE = 2\r\nOBJECT = IMAGE\r\n  LINES = {lines}\r\n"
             f"  LINE_SAMPLES = {samples}\r\n  SAMPLE_TYPE = {sample_type}\r\n"
             f"  SAMPLE_BITS = {bits}\r\nEND_OBJECT = IMAGE\r\nEND\r\n").encode()
    path.write_bytes(label.ljust(512, b" ") + data.ljust(512, b"\0"))


VALUES = [0, 1, -2, 100, -100, 7]
REALS = [0.0, 1.5, -2.25, 1e10, -3.0, 0.125]


@pytest.mark.parametrize("sample_type, bits, data, dtype, want", [
    ("MSB_UNSIGNED_INTEGER", 8, bytes([0, 1, 254, 100, 156, 7]), "uint8", [0, 1, 254, 100, 156, 7]),
    ("MSB_INTEGER", 16, struct.pack(">6h", *VALUES), "int16", VALUES),
    ("LSB_INTEGER", 16, struct.pack("<6h", *VALUES), "int16", VALUES),
    ("MSB_UNSIGNED_INTEGER", 16, struct.pack(">6H", 0, 1, 65535, 100, 40000, 7), "uint16",
     [0, 1, 65535, 100, 40000, 7]),
    ("MSB_INTEGER", 32, struct.pack(">6i", *VALUES), "int32", VALUES),
    ("LSB_UNSIGNED_INTEGER", 32, struct.pack("<6I", 0, 1, 2**32 - 1, 100, 2**31, 7), "uint32",
     [0, 1, 2**32 - 1, 100, 2**31, 7]),
    ("IEEE_REAL", 32, struct.pack(">6f", *REALS), "float32", REALS),
    ("PC_REAL", 32, struct.pack("<6f", *REALS), "float32", REALS),
    ("IEEE_REAL", 64, struct.pack(">6d", *REALS), "float64", REALS),
])
def test_dtype_and_shape_for_each_stored_type(tmp_path, sample_type, bits, data, dtype, want):
    write_image(tmp_path / "img.lbl", sample_type, bits, data)
    image = vornex.open(tmp_path / "img.lbl").read()
    assert image.dtype == np.dtype(dtype)
    assert image.shape == (2, 3)
    np.testing.assert_array_equal(image.ravel(), np.array(want, dtype=dtype))


def test_the_label_nests_in_order_with_units_and_pointers(examples):
    label = vornex.open(examples / "moon16.lbl").label
    assert list(label)[:3] == ["KAL_VERSION_ID", "RECORD_TYPE", "RECORD_BYTES"]
    assert label["RECORD_BYTES"] == 2 * SIZE
    assert label.pointers["^IMAGE"] == vornex.Pointer("moon16.img", 1, False)
    image = label["IMAGE"]
    assert isinstance(image, vornex.Object) and image.cls == "IMAGE"
    assert image["SAMPLE_TYPE"] == "MSB_UNSIGNED_INTEGER"
    assert image["NOTE"] == "16-bit samples in moon16.img"


def test_units_repeated_names_and_lists(tmp_path):
    (tmp_path / "a.lbl").write_bytes(
        b"GAIN = 2.5 <DN>\r\nCENTER = (1 <KM>, 2)\r\nOBJECT = TABLE\r\nA = 1\r\nEND_OBJECT = TABLE\r\n"
        b"OBJECT = TABLE\r\nA = 2\r\nEND_OBJECT = TABLE\r\nEND\r\n")
    label = vornex.open(tmp_path / "a.lbl").label
    assert label["GAIN"] == 2.5 and label.units["GAIN"] == "DN"
    assert label["CENTER"] == [1, 2] and label.units["CENTER"] == ["KM", None]
    assert [t["A"] for t in label["TABLE"]] == [1, 2]


def converter_pgm(path, tmp_path):
    out = tmp_path / "picture.pgm"
    subprocess.run([vornex.converter_path(), "-q", "--format", "pgm", "-o", str(out), "-if", str(path)],
                   check=True, capture_output=True)
    data = out.read_bytes()
    header, _, pixels = data.split(b"\n", 3)[0:3], None, data.split(b"\n", 3)[3]
    width, height = map(int, header[1].split())
    return np.frombuffer(pixels, dtype=np.uint8).reshape(height, width)


@pytest.mark.parametrize("name", ["moon.lbl", "moon16.lbl", "moonf.lbl", "moonpp.lbl", "moonclem.lbl",
                                  "moongif.gif"])
def test_to_picture_is_the_picture_the_converter_writes(examples, tmp_path, name):
    picture = vornex.open(examples / name).to_picture()
    assert picture.dtype == np.uint8
    np.testing.assert_array_equal(picture, converter_pgm(examples / name, tmp_path))


def test_errors_are_raised_and_nothing_is_written_to_standard_error(tmp_path, capfd):
    with pytest.raises(vornex.Error, match="couldn't open"):
        vornex.open(tmp_path / "missing.lbl")
    (tmp_path / "bad.lbl").write_bytes(b"\x00\x01\x02 = = =\r\n")
    with pytest.raises(vornex.Error):
        vornex.open(tmp_path / "bad.lbl").read()
    write_image(tmp_path / "wide.lbl", "MSB_INTEGER", 12, b"\x00\x01")
    with pytest.raises(vornex.Error, match="8, 16 or 32 bit"):
        vornex.open(tmp_path / "wide.lbl").to_picture()
    (tmp_path / "noimage.lbl").write_bytes(b"A = 1\r\nEND\r\n")
    with pytest.raises(vornex.Error, match="Find image object failed"):
        vornex.open(tmp_path / "noimage.lbl").read()
    captured = capfd.readouterr()
    assert captured.err == ""
    assert captured.out == ""


def test_reading_in_two_threads_at_once_gives_each_its_image(examples):
    names = ["moon16.lbl", "moonhfd.lbl", "moonpp.lbl", "moonf.lbl"]
    alone = {n: vornex.open(examples / n).read() for n in names}
    results = {}

    def read(n):
        for _ in range(5):
            results[n] = vornex.open(examples / n).read()

    threads = [threading.Thread(target=read, args=(n,)) for n in names]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for n in names:
        np.testing.assert_array_equal(results[n], alone[n])


def test_convert_writes_the_picture_or_raises(examples, tmp_path):
    vornex.convert(examples / "moon.lbl", tmp_path / "moon.jpg")
    lone = subprocess.run([vornex.converter_path(), "-if", str(examples / "moon.lbl")],
                          capture_output=True, check=True).stdout
    assert (tmp_path / "moon.jpg").read_bytes() == lone
    vornex.convert(examples / "moon16.lbl", tmp_path / "small.jpg", max_size=32)
    assert (tmp_path / "small.jpg").exists()
    with pytest.raises(vornex.Error, match="exit code 2"):
        vornex.convert(tmp_path / "missing.lbl", tmp_path / "x.jpg")
    assert not (tmp_path / "x.jpg").exists()
    with pytest.raises(TypeError):
        vornex.convert(examples / "moon.lbl", tmp_path / "y.jpg", colour=True)


def converter_picture(args, tmp_path):
    """The 8-bit picture the converter writes with `args`, read back from its PGM."""
    out = tmp_path / "modes.pgm"
    subprocess.run([vornex.converter_path(), "-q", "--format", "pgm", "-o", str(out)] + args,
                   check=True, capture_output=True)
    data = out.read_bytes()
    magic, size, top, pixels = data.split(b"\n", 3)
    width, height = map(int, size.split())
    return np.frombuffer(pixels, dtype=np.uint8).reshape(height, width)


def test_to_picture_keeps_the_converters_picture_modes(tmp_path):
    values = [-32768] * 4 + list(range(100, 1300, 100))
    write_image(tmp_path / "nd.lbl", "MSB_INTEGER", 16, struct.pack(">16h", *values), lines=4, samples=4)
    label = (tmp_path / "nd.lbl").read_bytes().replace(b"  SAMPLE_BITS = 16\r\n",
                                                      b"  SAMPLE_BITS = 16\r\n  MISSING_CONSTANT = -32768\r\n")
    (tmp_path / "nd.lbl").write_bytes(label[:512].rstrip(b" ")[:512].ljust(512, b" ") + label[512:])
    product = vornex.open(tmp_path / "nd.lbl")
    for kwargs, args in [({"nodata": True}, ["--nodata"]),
                         ({"stretch": "percent:10,90"}, ["--stretch", "percent:10,90"]),
                         ({"stretch": "range:0,1000", "nodata": -32768}, ["--stretch", "range:0,1000", "--nodata", "-32768"])]:
        np.testing.assert_array_equal(product.to_picture(**kwargs),
                                      converter_picture(args + ["-if", str(tmp_path / "nd.lbl")], tmp_path))
    with pytest.raises(vornex.Error, match="stretch"):
        product.to_picture(stretch="loud")


def test_any_case_objects_and_qubes(tmp_path):
    write_image(tmp_path / "up.lbl", "MSB_UNSIGNED_INTEGER", 8, bytes(range(6)))
    text = (tmp_path / "up.lbl").read_bytes()
    mixed = text.replace(b"OBJECT = IMAGE", b"Object = Image").replace(b"END_OBJECT = IMAGE", b"End_Object = Image")
    (tmp_path / "mixed.lbl").write_bytes(mixed)
    with pytest.raises(vornex.Error):
        vornex.open(tmp_path / "mixed.lbl").read()
    np.testing.assert_array_equal(vornex.open(tmp_path / "mixed.lbl", any_case=True).read(),
                                  vornex.open(tmp_path / "up.lbl").read())
    # A qube of 2 bands, band-sequential: band 2 read by class, by position.
    core = bytes(range(12))
    qube = (b"RECORD_TYPE = FIXED_LENGTH\r\nRECORD_BYTES = 512\r\nFILE_RECORDS = 2\r\n"
            b"LABEL_RECORDS = 1\r\n^QUBE = 2\r\nOBJECT = QUBE\r\n  AXES = 3\r\n"
            b"  AXIS_NAME = (SAMPLE, LINE, BAND)\r\n  CORE_ITEMS = (3, 2, 2)\r\n"
            b"  CORE_ITEM_BYTES = 1\r\n  CORE_ITEM_TYPE = MSB_UNSIGNED_INTEGER\r\n"
            b"  SUFFIX_ITEMS = (0, 0, 0)\r\nEND_OBJECT = QUBE\r\nEND\r\n")
    (tmp_path / "q.lbl").write_bytes(qube.ljust(512, b" ") + core.ljust(512, b"\0"))
    product = vornex.open(tmp_path / "q.lbl")
    assert [i.cls for i in product.images] == ["QUBE"]
    assert product.images[0].bands == 2
    np.testing.assert_array_equal(product.read("QUBE", band=2), np.arange(6, 12, dtype=np.uint8).reshape(2, 3))
    np.testing.assert_array_equal(product.read(1, band=1), np.arange(6, dtype=np.uint8).reshape(2, 3))
    with pytest.raises(vornex.Error):
        product.read("CALIBRATION_IMAGE")


def test_confine_refuses_files_outside_the_folder(tmp_path):
    inside = tmp_path / "in"
    inside.mkdir()
    write_image(tmp_path / "secret.lbl", "MSB_UNSIGNED_INTEGER", 8, bytes(range(6)))
    (inside / "x.lbl").write_bytes(b"RECORD_TYPE = FIXED_LENGTH\r\nRECORD_BYTES = 512\r\n"
                                   b"^IMAGE = (\"../secret.lbl\", 2)\r\nOBJECT = IMAGE\r\n"
                                   b"LINES = 2\r\nLINE_SAMPLES = 3\r\nSAMPLE_TYPE = MSB_UNSIGNED_INTEGER\r\n"
                                   b"SAMPLE_BITS = 8\r\nEND_OBJECT = IMAGE\r\nEND\r\n")
    assert vornex.open(inside / "x.lbl").read().shape == (2, 3)
    with pytest.raises(vornex.Error, match="Refused"):
        vornex.open(inside / "x.lbl", confine=inside).read()
    with pytest.raises(vornex.Error):
        vornex.convert(inside / "x.lbl", tmp_path / "x.jpg", confine=inside)
