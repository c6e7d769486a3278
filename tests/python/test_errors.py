# Arrays and values the module cannot take are refused with a clear message,
# and the tool's errors arrive as ValueError or OSError with its messages.
import numpy as np
import pytest

import lensmist

H, W = 6, 8
COLOR = np.zeros((H, W, 4), dtype=np.uint8)
DEPTH = np.ones((H, W), dtype=np.float32)

BAD_ARRAYS = [
    ("color-float64", np.zeros((H, W, 3)), DEPTH, "color must be uint8 (sRGB bytes) or float32"),
    ("color-int16", np.zeros((H, W, 3), np.int16), DEPTH, "not int16"),
    ("color-2d", np.zeros((H, W), np.uint8), DEPTH, "not (6, 8)"),
    ("color-2-channels", np.zeros((H, W, 2), np.uint8), DEPTH, "(height, width, 3) or"),
    ("color-list", [[[0, 0, 0]]], DEPTH, "color must be a NumPy array, not list"),
    ("color-empty", np.zeros((0, W, 3), np.uint8), np.ones((0, W), np.float32),
     "the image is empty"),
    ("color-strided", np.zeros((H, 2 * W, 4), np.uint8)[:, ::2], DEPTH, "C-contiguous"),
    ("color-fortran", np.asfortranarray(COLOR), DEPTH, "C-contiguous"),
    ("color-big-endian", np.zeros((H, W, 3), ">f4"), DEPTH, "not >f4"),
    ("depth-float64", COLOR, np.ones((H, W)),
     "depth must be float32 (scene units), or uint8 or uint16 (a depth map's levels), not float64"),
    ("depth-3d", COLOR, np.ones((H, W, 1), np.float32), "depth must have the shape (height, width)"),
    ("depth-transposed", COLOR, np.ones((W, H), np.float32).T, "C-contiguous"),
    ("size-mismatch", COLOR, np.ones((H, W + 1), np.float32), "both passes must have the same size"),
]


@pytest.mark.parametrize("case", BAD_ARRAYS, ids=[case[0] for case in BAD_ARRAYS])
def test_bad_arrays_are_refused(case):
    _, color, depth, message = case
    with pytest.raises(ValueError) as raised:
        lensmist.render(color, depth)
    assert message in str(raised.value)


def test_the_mismatch_names_both_sizes():
    with pytest.raises(ValueError, match=r"the color is 8 x 6 pixels but the depth is 9 x 6"):
        lensmist.render(COLOR, np.ones((H, W + 1), np.float32))


BAD_VALUES = [
    (dict(blur=-1), ValueError, 'blur: "-1": it needs 0 or more'),
    (dict(blur=2.5), ValueError, "blur must be a whole number, not 2.5"),
    (dict(focus_area=float("nan")), ValueError, 'focus_area: "nan": it needs a finite number'),
    (dict(focus_area=-0.0), ValueError, "it needs 0 or more (a depth"),
    (dict(focus_area="4"), ValueError, "focus_area must be a number, not str"),
    (dict(near_depth=-2), ValueError, "--near-depth must be 0 or more"),
    (dict(near="Monkey"), ValueError, "--near and --far name objects of a scene"),
    (dict(near="Monkey", near_depth=3, scene={"cameras": []}), ValueError, "not both"),
    (dict(engine="gpu"), ValueError, '--engine must be module or direct, not "gpu"'),
    (dict(module="/nowhere/liblensmist.so"), ValueError, "cannot be used with --engine direct"),
    (dict(engine="module", module="/nowhere/liblensmist.so"), OSError, "/nowhere/liblensmist.so"),
    (dict(time=(1,)), ValueError, "time must be a number or a (start, end) pair"),
    (dict(fields=1), ValueError, "fields must be True or False"),
    (dict(scene="/nowhere/scene.json"), OSError, "/nowhere/scene.json"),
    (dict(settings="/nowhere/s.lws"), OSError, "/nowhere/s.lws"),
    (dict(scene={"objects": [{"name": "A", "position": [1, 2]}]}), ValueError,
     "the scene dict: objects[0].position: expected three numbers"),
    (dict(scene={"frameRate": 24, "colour": 1}), ValueError, "the scene dict"),
    (dict(scene={"objects": [{"name": "A", "position": [0, 0, float("nan")]}]}), ValueError,
     "the scene dict"),
    (dict(near="Ω", scene={"objects": []}), ValueError, "U+03A9"),
]


@pytest.mark.parametrize("keywords,error,message", BAD_VALUES)
def test_bad_values_are_refused_with_the_tools_messages(keywords, error, message):
    with pytest.raises(error) as raised:
        lensmist.render(COLOR, DEPTH, **keywords)
    assert message in str(raised.value)


def test_the_module_path_error_says_where_it_came_from(monkeypatch):
    monkeypatch.setenv("LENSMIST_MODULE", "/nowhere/env.so")
    with pytest.raises(OSError, match="LENSMIST_MODULE"):
        lensmist.render(COLOR, DEPTH, engine="module")
    with pytest.raises(OSError, match="given by module="):
        lensmist.read_settings("/nowhere/s.lws", module="/nowhere/m.so")


def test_image_files(tmp_path):
    with pytest.raises(OSError, match="not an image file the tool can read"):
        (tmp_path / "text.png").write_text("hello")
        lensmist.read_image(tmp_path / "text.png")
    with pytest.raises(OSError, match="missing.png"):
        lensmist.read_image(tmp_path / "missing.png")
    with pytest.raises(OSError, match="holds no depth"):
        lensmist.write_image(tmp_path / "a.png", COLOR)
        lensmist.read_depth(tmp_path / "a.png")
    with pytest.raises(ValueError, match=r"\.png \(8-bit RGBA\), \.exr"):
        lensmist.write_image(tmp_path / "a.bmp", COLOR)
    with pytest.raises(OSError):
        lensmist.write_image(tmp_path / "no-folder" / "a.png", COLOR)
    with pytest.raises(ValueError, match="array must be uint8"):
        lensmist.write_image(tmp_path / "b.png", COLOR.astype(np.uint16))
    with pytest.raises(ValueError, match=r"array must have the shape \(height, width, 3\)"):
        lensmist.write_image(tmp_path / "b.png", DEPTH)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["a.png", "text.png"]
