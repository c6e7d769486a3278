# Depth conventions and color spaces in lensmist.render, read_image,
# read_depth and write_image, against `lensmist render` with the same options.
import numpy as np
import pytest

import lensmist

FOCUS = ["--focus-area", "4", "--blur", "8"]


def render_tool(tool, tmp_path, color, depth, options, name="tool.png"):
    out = tmp_path / name
    tool("render", color, depth, *options, "-o", out, "-q")
    return out.read_bytes()


def written(tmp_path, image, name="python.png", **keywords):
    path = tmp_path / name
    lensmist.write_image(path, image, **keywords)
    return path.read_bytes()


@pytest.mark.parametrize("engine", ["direct", "module"])
def test_inverse_depth_in_memory(engine, samples, tool, tmp_path):
    # The still's distances taken as 1/distance: the focus lies at 1/13 .. 1/9.
    options = ["--depth-kind", "inverse", "--near-depth", "0.08", "--far-depth", "0.11",
               "--focus-area", "0.01", "--blur", "8", "--engine", engine]
    expected = render_tool(tool, tmp_path, samples / "still/color.png",
                           samples / "still/depth.exr", options)
    color = lensmist.read_image(samples / "still/color.png")
    values = lensmist.read_depth(samples / "still/depth.exr")
    result = lensmist.render(color, values, depth_kind="inverse", near_depth=0.08,
                             far_depth=0.11, focus_area=0.01, blur=8, engine=engine)
    assert written(tmp_path, result) == expected
    distances = lensmist.read_depth(samples / "still/depth.exr", depth_kind="inverse")
    with np.errstate(divide="ignore"):
        assert np.array_equal(distances, np.float32(1) / values)


def map_levels(samples):
    """The 16-bit levels of the sample depth map, recovered exactly: a black-near
    map over (0, 1) gives each level's fraction as its distance."""
    fractions = lensmist.read_depth(samples / "still/depth-map.png", depth_kind="map",
                                    depth_range=(0, 1), depth_near="black")
    levels = np.rint(fractions.astype(np.float64) * 65535).astype(np.uint16)
    assert np.array_equal((levels / 65535.0).astype(np.float32), fractions)
    return levels


@pytest.mark.parametrize("near_end", ["white", "black"])
def test_depth_map_in_memory_and_from_the_file(near_end, samples, tool, tmp_path):
    options = ["--depth-kind", "map", "--depth-range", "2", "30", "--depth-near", near_end,
               "--near-depth", "9", "--far-depth", "13", *FOCUS, "--engine", "direct"]
    expected = render_tool(tool, tmp_path, samples / "still/color.png",
                           samples / "still/depth-map.png", options)
    color = lensmist.read_image(samples / "still/color.png")
    levels = map_levels(samples)
    convention = dict(depth_kind="map", depth_range=(2, 30), depth_near=near_end)
    focus = dict(near_depth=9, far_depth=13, focus_area=4, blur=8)
    given = {"uint16": levels, "float32": (levels / 65535.0).astype(np.float32)}
    for dtype, depth in given.items():
        result = lensmist.render(color, depth, **convention, **focus)
        assert written(tmp_path, result) == expected, dtype
    distances = lensmist.read_depth(samples / "still/depth-map.png", **convention)
    assert written(tmp_path, lensmist.render(color, distances, **focus)) == expected


def test_an_eight_bit_map_is_levels_of_255(samples):
    color = lensmist.read_image(samples / "still/color.png")
    levels = (map_levels(samples) >> 8).astype(np.uint8)
    convention = dict(depth_kind="map", depth_range=(2, 30), near_depth=9, far_depth=13,
                      blur=8, focus_area=4)
    as_fractions = (levels / 255.0).astype(np.float32)
    assert np.array_equal(lensmist.render(color, levels, **convention),
                          lensmist.render(color, as_fractions, **convention))


def test_warnings_speak_of_the_map_as_given(samples, tool, tmp_path):
    options = ["--depth-kind", "map", "--depth-range", "2", "30", "--near-depth", "1",
               "--far-depth", "40"]
    run = tool("render", samples / "still/color.png", samples / "still/depth-map.png", *options,
               "-o", tmp_path / "tool.png")
    expected = [line.removeprefix("lensmist: warning: ") for line in run.stderr.splitlines()
                if line.startswith("lensmist: warning: ")]
    assert len(expected) == 2 and all("map level" in line for line in expected)
    with pytest.warns(lensmist.LensmistWarning) as caught:
        lensmist.render(lensmist.read_image(samples / "still/color.png"), map_levels(samples),
                        depth_kind="map", depth_range=(2, 30), near_depth=1, far_depth=40)
    assert [str(warning.message) for warning in caught] == expected


def write_pfm(path, rgb):
    """A float RGB image as a Portable Float Map, which OpenImageIO reads."""
    height, width, _ = rgb.shape
    header = b"PF\n%d %d\n-1.0\n" % (width, height)
    path.write_bytes(header + np.ascontiguousarray(np.flipud(rgb)).astype("<f4").tobytes())


@pytest.fixture
def aces_plate(samples, tmp_path):
    """Float color, its file, and the sample OpenColorIO config."""
    color = lensmist.read_image(samples / "still/color.png")
    rgb = ((color[..., :3] / 255.0) ** 2.2 * 1.3).astype(np.float32)
    path = tmp_path / "plate.pfm"
    write_pfm(path, rgb)
    return rgb, path, samples / "ocio/config.ocio"


@pytest.mark.parametrize("config_from", ["keyword", "environment"])
def test_color_space_in_memory(config_from, aces_plate, samples, tool, tmp_path, monkeypatch):
    rgb, plate, config = aces_plate
    depth = samples / "still/depth.exr"
    options = ["--colorspace", "ACEScg", "--ocio", config, "--near-depth", "9", "--far-depth",
               "13", *FOCUS, "--engine", "direct"]
    expected_png = render_tool(tool, tmp_path, plate, depth, options)
    expected_exr = render_tool(tool, tmp_path, plate, depth, options, "tool.exr")

    if config_from == "environment":
        monkeypatch.setenv("OCIO", str(config))
        space = dict(colorspace="ACEScg")
    else:
        monkeypatch.delenv("OCIO", raising=False)
        space = dict(colorspace="ACEScg", ocio=config)
    focus = dict(near_depth=9, far_depth=13, focus_area=4, blur=8)
    distances = lensmist.read_depth(depth)
    result = lensmist.render(rgb, distances, **space, **focus)
    assert written(tmp_path, result) == expected_png
    assert written(tmp_path, result, "python.exr", **space) == expected_exr
    # The file read through the same conversion, then filtered as sRGB bytes.
    converted = lensmist.read_image(plate, **space)
    assert written(tmp_path, lensmist.render(converted, distances, **focus)) == expected_png
    # Without a color space the float color is linear light, as before.
    assert not np.array_equal(lensmist.render(rgb, distances, **focus), result)


def test_color_space_of_sRGB_bytes(samples, tool, tmp_path):
    config = samples / "ocio/config.ocio"
    options = ["--colorspace", "Gamma 2.2", "--ocio", config, "--near-depth", "9",
               "--far-depth", "13", *FOCUS, "--engine", "direct"]
    expected = render_tool(tool, tmp_path, samples / "still/color.png",
                           samples / "still/depth.exr", options)
    result = lensmist.render(lensmist.read_image(samples / "still/color.png"),
                             lensmist.read_depth(samples / "still/depth.exr"),
                             colorspace="Gamma 2.2", ocio=config, near_depth=9, far_depth=13,
                             focus_area=4, blur=8)
    assert written(tmp_path, result) == expected


H, W = 6, 8
COLOR = np.zeros((H, W, 4), np.uint8)
DEPTH = np.ones((H, W), np.float32)

BAD = [
    (dict(depth_kind="far"), ValueError, r'--depth-kind must be distance, inverse or map, not "far"'),
    (dict(depth_kind=1), ValueError, "depth_kind must be a str, not int"),
    (dict(depth_range=(2, 30)), ValueError, "it needs --depth-kind map"),
    (dict(depth_near="black"), ValueError, "it needs --depth-kind map"),
    (dict(depth_kind="map"), ValueError, "needs --depth-range NEAR FAR"),
    (dict(depth_kind="map", depth_range=(30, 2)), ValueError, "--depth-range 30 2: a depth map's range"),
    (dict(depth_kind="map", depth_range=(0, float("inf"))), ValueError, "must be finite"),
    (dict(depth_kind="map", depth_range=(1, 2, 3)), ValueError, r"depth_range must be a \(near, far\) pair"),
    (dict(depth_kind="map", depth_range=("a", 2)), ValueError, "depth_range's near must be a number"),
    (dict(depth_kind="map", depth_range=(1, 2), depth_near="grey"), ValueError,
     '--depth-near must be white or black, not "grey"'),
    (dict(colorspace="ACEScg", ocio="/nonexistent/config.ocio"), OSError, "/nonexistent/config.ocio"),
    (dict(ocio="CONFIG"), ValueError, "needs --colorspace NAME"),
    (dict(colorspace="Nope", ocio="CONFIG"), ValueError, "--colorspace: "),
    (dict(colorspace="ACEScg"), ValueError, "set OCIO to the config file, or give --ocio FILE"),
]


@pytest.mark.parametrize("keywords, error, message", BAD, ids=[str(case[0]) for case in BAD])
def test_bad_conventions_are_refused(keywords, error, message, samples, monkeypatch):
    monkeypatch.delenv("OCIO", raising=False)
    given = {key: (samples / "ocio/config.ocio" if value == "CONFIG" else value)
             for key, value in keywords.items()}
    with pytest.raises(error, match=message):
        lensmist.render(COLOR, DEPTH, **given)
    depth_keys = {key: value for key, value in given.items() if key.startswith("depth_")}
    if depth_keys:
        with pytest.raises(error, match=message):
            lensmist.read_depth(samples / "still/depth.exr", **depth_keys)
    color_keys = {key: value for key, value in given.items() if key in ("colorspace", "ocio")}
    if color_keys:
        with pytest.raises(error, match=message):
            lensmist.read_image(samples / "still/color.png", **color_keys)


@pytest.mark.parametrize("dtype", [np.uint8, np.uint16])
def test_integer_depth_needs_the_map_kind(dtype):
    with pytest.raises(ValueError, match=r'integer samples.*depth_kind="map"'):
        lensmist.render(COLOR, np.zeros((H, W), dtype), near_depth=1, far_depth=2)
    with pytest.raises(ValueError, match=r'integer samples.*depth_kind="map"'):
        lensmist.render(COLOR, np.zeros((H, W), dtype), depth_kind="inverse")


def test_color_for_a_color_space_is_checked(samples):
    space = dict(colorspace="ACEScg", ocio=samples / "ocio/config.ocio")
    with pytest.raises(ValueError, match="color must be float32 .* or uint8, not float64"):
        lensmist.render(np.zeros((H, W, 3)), DEPTH, **space)
    with pytest.raises(ValueError, match=r"color must have the shape"):
        lensmist.render(np.zeros((H, W), np.float32), DEPTH, **space)
