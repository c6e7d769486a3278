# Settings through the module's loadInstance and saveInstance, and images
# written by the tool's output rules.
import os
import stat
import warnings

import numpy as np
import pytest

import lensmist

SAMPLE_VALUES = dict(version=1, focus_area=4.0, blur=8, near="Monkey", far="Cone")


@pytest.mark.parametrize("name,form", [("lensmist-binary.settings", "binary"),
                                       ("lensmist-text.settings", "text")])
def test_read_and_write_the_sample_settings(name, form, samples, tmp_path, tool):
    read = lensmist.read_settings(samples / "settings" / name)
    assert read == dict(SAMPLE_VALUES, form=form)
    # Written from its values, the block is the sample's, byte for byte.
    written = tmp_path / name
    lensmist.write_settings(written, read, text=form == "text")
    assert written.read_bytes() == (samples / "settings" / name).read_bytes()
    # And what `lensmist settings write` makes from the same keywords.
    again = tmp_path / ("again-" + name)
    lensmist.write_settings(again, near="Monkey", far="Cone", focus_area=4, blur=8,
                            text=form == "text")
    assert again.read_bytes() == written.read_bytes()


def test_keywords_override_the_dict_and_names_are_the_hosts(tmp_path):
    path = tmp_path / "café.lws"
    lensmist.write_settings(path, dict(SAMPLE_VALUES, near="Café"), blur=2, text=True)
    assert path.read_bytes().split(b"\n")[3] == "Caf\xe9".encode("latin-1")
    assert lensmist.read_settings(path) == dict(SAMPLE_VALUES, near="Café", blur=2, form="text")
    with pytest.raises(ValueError, match="U\\+03A9"):
        lensmist.write_settings(tmp_path / "omega.lws", near="Ω")
    with pytest.raises(ValueError, match="blur: \"-3\": it needs 0 or more"):
        lensmist.write_settings(tmp_path / "neg.lws", blur=-3)
    with pytest.raises(OSError, match="is a folder"):
        lensmist.write_settings(tmp_path)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["café.lws"]


def test_special_values_warn_and_bad_files_are_refused(tmp_path):
    odd = tmp_path / "odd.lws"
    odd.write_bytes(b"1.000000\nfour\n8.000000\nMonkey\nCone\n")
    with pytest.warns(lensmist.LensmistWarning, match="not a number"):
        assert lensmist.read_settings(odd)["focus_area"] == 0.0
    broken = tmp_path / "broken.lws"
    broken.write_bytes(b"1.0\n2.0\n")
    with pytest.raises(OSError, match="broken.lws"):
        lensmist.read_settings(broken)


def image(height=4, width=5):
    rng = np.random.default_rng(7)
    return rng.integers(0, 256, (height, width, 4), dtype=np.uint8)


def test_written_images_follow_the_output_rules(tmp_path):
    pixels = image()
    png = tmp_path / "a.png"
    lensmist.write_image(png, pixels)
    assert np.array_equal(lensmist.read_image(png), pixels)
    # A link is followed and the file it names replaced, keeping its mode.
    os.chmod(png, 0o640)
    link = tmp_path / "link.png"
    link.symlink_to(png)
    lensmist.write_image(link, np.ascontiguousarray(pixels[..., :3]))
    assert link.is_symlink() and stat.S_IMODE(png.stat().st_mode) == 0o640
    assert (lensmist.read_image(png)[..., 3] == 255).all()
    # A read-only file is kept unless force=True.
    os.chmod(png, 0o440)
    with pytest.raises(OSError, match="read-only"):
        lensmist.write_image(png, pixels)
    lensmist.write_image(png, pixels, force=True)
    assert np.array_equal(lensmist.read_image(png), pixels)
    # OpenEXR holds the linear light the bytes stand for.
    opaque = pixels.copy()
    opaque[..., 3] = 255
    exr = tmp_path / "a.EXR"
    lensmist.write_image(exr, opaque)
    assert np.abs(lensmist.read_image(exr).astype(int) - opaque).max() <= 1
    assert sorted(p.name for p in tmp_path.iterdir()) == ["a.EXR", "a.png", "link.png"]


def test_the_work_runs_without_the_gil(samples):
    # Two renders on two threads at once give the same bytes as one alone.
    import threading
    color = lensmist.read_image(samples / "still/color.png")
    depth = lensmist.read_depth(samples / "still/depth.exr")
    alone = lensmist.render(color, depth, near_depth=9, far_depth=13, blur=6, engine="module")
    results = [None, None]

    def run(slot):
        results[slot] = lensmist.render(color, depth, near_depth=9, far_depth=13, blur=6,
                                        engine="module" if slot else "direct")

    threads = [threading.Thread(target=run, args=(slot,)) for slot in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert all(np.array_equal(result, alone) for result in results)


def test_settings_files_follow_the_settings_writers_rules(tmp_path):
    notes = tmp_path / "notes.txt"
    notes.write_text("not a settings block\n")
    with pytest.raises(OSError):
        lensmist.write_settings(notes, blur=4)
    assert notes.read_text() == "not a settings block\n"
    lensmist.write_settings(notes, blur=4, force=True)
    assert lensmist.read_settings(notes)["blur"] == 4
    with pytest.raises(ValueError, match="not \"-\""):
        lensmist.write_settings("-", blur=4)
