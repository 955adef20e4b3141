"""Members as the module shows them: names and comments through each code page, the header's
fields, and iteration."""
import datetime
import zlib

import oku
import pytest

# Name bytes (as a recipe escapes them) in a code page, and the text they stand for.
NAMES = [
    pytest.param(437, r"CAF\x82\x9b.TXT", "CAFé¢.TXT", id="437"),
    pytest.param(850, r"S\x9bREN\xd5.TXT", "SøRENı.TXT", id="850"),
    pytest.param(852, r"\x9bABOR.TXT", "ŤABOR.TXT", id="852"),
    pytest.param(866, r"\x8f\xe0\xa8\xa2\xa5\xe2.TXT", "Привет.TXT", id="866"),
    pytest.param(932, r"\x93\xfa\x96\x7b.TXT", "日本.TXT", id="932"),
    # 0x5C as the second byte of a double-byte character is no directory separator.
    pytest.param(932, r"DIR\\\x95\x5c.TXT", "DIR/表.TXT", id="932-trail-backslash"),
    pytest.param(932, r"A\x93", "A%93", id="932-lone-lead-byte"),
    pytest.param(437, r"SRC\\UTIL\\MAIN.C", "SRC/UTIL/MAIN.C", id="directories"),
]


@pytest.mark.parametrize("codepage, escaped, text", NAMES)
def test_names_and_comments_are_read_in_the_code_page(make_archive, codepage, escaped, text):
    path = make_archive(f'archive comment="{escaped}"\nmember name="{escaped}" comment="{escaped}" data=x\n')
    raw = escaped.encode("ascii").decode("unicode_escape").encode("latin-1")
    with oku.open(path, codepage=codepage) as archive:
        (member,) = archive
        assert member.name == text
        assert member.raw_name == raw
        assert member.comment == text.replace("/", "\\")
        assert archive.comment == text.replace("/", "\\")
        assert archive.codepage == codepage


@pytest.mark.parametrize("codepage", [0, 1252, 65001, -437])
def test_an_unknown_code_page_is_a_value_error(make_archive, codepage):
    path = make_archive("member name=A data=x\n")
    with pytest.raises(ValueError, match=str(codepage)):
        oku.open(path, codepage=codepage)


RECIPE = r"""
member name=README.TXT type=text data="Hello\r\n" date="1995-06-01 12:00:00" attr=0x21
member name=SRC\VIEW.C method=2 pack data="int main(void) { return 0; } int main(void) { return 0; }" date="2107-12-31 23:59:58" attr=0x20
member name=DOCS type=dir data="" attr=0x10 date="1980-01-01 00:00:00"
member name=SECRET.DAT method=1 pack data="secret secret secret" password=pw modifier=5 host=unix date="2000-02-29 00:00:02" attr=0x1ed
member name=ODD.BIN data="1234" attr=0x01 dos=0x00000000 comment="A member comment"
member name=VOLUME type=label data="" attr=0x08 date="1999-12-31 08:30:00"
"""

# name, size, method, is_dir, is_text, garbled, type, modified (None: the stamp is no date),
# attributes, host_os
EXPECTED = [
    ("README.TXT", 7, 0, False, True, False, "text", datetime.datetime(1995, 6, 1, 12, 0, 0), 0x21, 0),
    ("SRC/VIEW.C", 57, 2, False, False, False, "binary", datetime.datetime(2107, 12, 31, 23, 59, 58), 0x20, 0),
    ("DOCS", 0, 0, True, False, False, "directory", datetime.datetime(1980, 1, 1), 0x10, 0),
    ("SECRET.DAT", 20, 1, False, False, True, "binary", datetime.datetime(2000, 2, 29, 0, 0, 2), 0o755, 2),
    ("ODD.BIN", 4, 0, False, False, False, "binary", None, 0x01, 0),
    ("VOLUME", 0, 0, False, False, False, "label", datetime.datetime(1999, 12, 31, 8, 30), 0x08, 0),
]


def test_members_carry_their_header_fields(make_archive):
    with oku.open(make_archive(RECIPE)) as archive:
        members = archive.members()
        assert [(m.name, m.size, m.method, m.is_dir, m.is_text, m.garbled, m.type, m.modified, m.attributes,
                 m.host_os) for m in members] == EXPECTED
        assert len(archive) == len(EXPECTED)
        assert members[0].crc32 == zlib.crc32(b"Hello\r\n")
        assert members[1].packed_size < members[1].size
        assert members[2].packed_size == 0
        assert members[4].comment == "A member comment"
        assert repr(members[1]) == "<oku.Member 'SRC/VIEW.C' size=57 method=2>"


def test_iterating_twice_gives_the_same_members(make_archive):
    with oku.open(make_archive(RECIPE)) as archive:
        first = iter(archive)
        head = next(first)
        assert [m.name for m in archive] == [e[0] for e in EXPECTED]  # a second iteration reads the rest
        assert [m for m in first] == archive.members()[1:]
        assert next(iter(archive)) is head


def test_a_member_split_over_volumes_is_read_part_by_part(make_archive, sample_bytes):
    data = sample_bytes(3000)
    first = make_archive("member name=BIG.BIN method=1 pack data-file=big.bin split=2000,1000\nvolume\n"
                         "member name=AFTER.BIN data=x\n", {"big.bin": data})
    parts = []
    for volume in (first, first.with_suffix(".O01")):
        with oku.open(volume) as archive:
            member = next(iter(archive))
            parts.append((member.continued, member.continues, archive.read(member)))
    assert parts == [(False, True, data[:2000]), (True, False, data[2000:])]
