"""Reading members: the bytes of every method, garbled members and their passwords, and the
exception each kind of damage raises (test() returns False where read raises a DataError)."""
import zlib

import oku
import pytest


@pytest.mark.parametrize("method", [0, 1, 2, 3, 4])
@pytest.mark.parametrize("size", [0, 1, 70000])
def test_every_method_gives_the_bytes_back(make_archive, sample_bytes, method, size):
    data = sample_bytes(size, seed=method)
    pack = "pack" if method else ""
    path = make_archive(f"member name=DATA.BIN method={method} {pack} data-file=data.bin\n"
                        f"member name=TEXT.TXT type=text method={method} {pack} data-file=data.bin\n",
                        {"data.bin": data})
    with oku.open(path) as archive:
        for member in archive:
            assert (member.method, member.size, member.crc32) == (method, size, zlib.crc32(data))
            assert archive.read(member) == data
            assert archive.test(member) is True


# Password given to open, password given to read, and the outcome: the bytes, or the exception.
PASSWORDS = [
    pytest.param(None, None, oku.PasswordError, id="none"),
    pytest.param("secret", None, b"", id="at-open"),
    pytest.param(None, "secret", b"", id="at-read"),
    pytest.param(b"secret", None, b"", id="as-bytes"),
    pytest.param("wrong", "secret", b"", id="read-overrides-open"),
    pytest.param(None, "wrong", oku.PasswordError, id="wrong"),
    pytest.param("secret", "wrong", oku.PasswordError, id="wrong-at-read"),
    pytest.param("secre", None, oku.PasswordError, id="shorter"),
]


@pytest.mark.parametrize("method", [0, 1, 4])
@pytest.mark.parametrize("at_open, at_read, outcome", PASSWORDS)
def test_garbled_members_need_their_password(make_archive, sample_bytes, method, at_open, at_read, outcome):
    data = sample_bytes(3000, seed=7)
    pack = "pack" if method else ""
    path = make_archive(f"member name=SECRET.BIN method={method} {pack} data-file=data.bin password=secret modifier=9\n",
                        {"data.bin": data})
    with oku.open(path, password=at_open) as archive:
        (member,) = archive
        assert member.garbled
        if outcome is oku.PasswordError:
            with pytest.raises(oku.PasswordError, match="SECRET.BIN"):
                archive.read(member, password=at_read)
            with pytest.raises(oku.PasswordError):
                archive.test(member, password=at_read)
        else:
            assert archive.read(member, password=at_read) == data
            assert archive.test(member, password=at_read) is True


def test_a_text_password_is_typed_in_the_archive_code_page(make_archive):
    # "p\x82ss" is "péss" in code page 437 and "pВss" in 866.
    path = make_archive(r'member name=A.TXT method=1 pack data="caf\x82 caf\x82" password="p\x82ss" modifier=1' "\n")
    with oku.open(path, codepage=437, password="péss") as archive:
        assert archive.read(archive.members()[0]) == b"caf\x82 caf\x82"
    with oku.open(path, codepage=866, password="pВss") as archive:
        assert archive.read(archive.members()[0]) == b"caf\x82 caf\x82"
    with pytest.raises(UnicodeEncodeError):  # no в in 437
        oku.open(path, codepage=437, password="pвss")


# A member and the damage it carries, and the exception reading it raises (exactly that class).
DAMAGED_MEMBERS = [
    pytest.param("member name=BAD.BIN data-size=500 crc=0x12345678", oku.CrcError, id="stored-crc"),
    pytest.param("member name=BAD.BIN method=3 pack data-file=data.bin crc=0x12345678", oku.CrcError, id="packed-crc"),
    pytest.param("member name=BAD.BIN data-size=500 original-size=501", oku.CrcError, id="size"),
    # The first block's code-length code counts 31 lengths (5 bits after the 16-bit block size): 19 is the most.
    pytest.param("member name=BAD.BIN method=1 pack data-file=data.bin\ndamage member=1 data set=2:0xFF",
                 oku.DataError, id="broken-code-table"),
    pytest.param("member name=BAD.BIN method=2 pack data-file=data.bin original-size=900000", oku.DataError,
                 id="packed-data-runs-out"),
    pytest.param("member name=BAD.BIN method=1 pack data-file=data.bin\nno-end-marker\n"
                 "damage member=1 data truncate=100", oku.DataError, id="file-ends-in-data"),
    pytest.param("member name=BAD.BIN method=7 data=abc", oku.UnsupportedError, id="method"),
    pytest.param("member name=BAD.BIN min-version=11 data=abc", oku.UnsupportedError, id="version"),
]


@pytest.mark.parametrize("recipe, error", DAMAGED_MEMBERS)
def test_damaged_members_raise_their_error(make_archive, sample_bytes, recipe, error):
    path = make_archive(recipe + "\n", {"data.bin": sample_bytes(20000, seed=3)})
    with oku.open(path) as archive:
        member = next(iter(archive))
        with pytest.raises(oku.Error, match="BAD.BIN") as raised:
            archive.read(member)
        assert raised.type is error
        if issubclass(error, oku.DataError):
            assert archive.test(member) is False
        else:
            with pytest.raises(error):
                archive.test(member)


def test_the_error_classes_form_one_family():
    assert issubclass(oku.Error, Exception)
    for name in ("DataError", "PasswordError", "UnsupportedError"):
        assert getattr(oku, name).__bases__ == (oku.Error,)
    for name in ("CrcError", "NotAnArchiveError"):
        assert getattr(oku, name).__bases__ == (oku.DataError,)
