# lensmist.render against `lensmist render` on the samples: the same bytes
# from both engines, from files, arrays, scene dicts and settings files.
import json
import pathlib
import math
import warnings

import numpy as np
import pytest

import lensmist

STILL = dict(scene="still/scene.json", near="Monkey", far="Cone", focus_area=4, blur=8)

# (id, keywords of lensmist.render, the tool's options, color, depth); the
# paths are relative to the samples.
CASES = [
    ("names", STILL, ["--near", "Monkey", "--far", "Cone", "--focus-area", "4", "--blur", "8"],
     "still/color.png", "still/depth.exr"),
    ("plain-depths", dict(near_depth=9, far_depth=13, focus_area=4, blur=8),
     ["--near-depth", "9", "--far-depth", "13", "--focus-area", "4", "--blur", "8"],
     "still/color.png", "still/depth.exr"),
    ("settings-file", dict(scene="still/scene.json", settings="settings/lensmist-binary.settings",
                           blur=5),
     ["--settings", "settings/lensmist-binary.settings", "--blur", "5"],
     "still/color.png", "still/depth.exr"),
    ("fields", dict(STILL, fields=True, blur=6),
     ["--near", "Monkey", "--far", "Cone", "--focus-area", "4", "--blur", "6", "--fields"],
     "still/color.png", "still/depth.exr"),
    ("time-pair", dict(scene="sequence/scene.json", near="Monkey", far="Monkey", focus_area=3,
                       blur=8, time=(0.1, 0.3)),
     ["--near", "Monkey", "--far", "Monkey", "--focus-area", "3", "--blur", "8", "--start", "0.1",
      "--end", "0.3"],
     "sequence/color.0005.png", "sequence/depth.0005.exr"),
    ("multilayer-exr", dict(near_depth=9, far_depth=13, blur=4),
     ["--near-depth", "9", "--far-depth", "13", "--blur", "4"],
     "still/render-multilayer.exr", "still/render-multilayer.exr"),
]


def tool_result(tool, samples, tmp_path, options, color, depth, engine):
    out = tmp_path / f"tool-{engine}.png"
    scene = [o for o in options]
    args = ["render", samples / color]
    if depth != color:
        args.append(samples / depth)
    for i, value in enumerate(scene):
        if value.startswith("settings/"):
            scene[i] = str(samples / value)
    tool(*args, *scene, "--engine", engine, "-o", out, "-q")
    return out


def with_sample_paths(keywords, samples):
    given = dict(keywords)
    for key in ("scene", "settings"):
        if key in given:
            given[key] = str(samples / given[key])
    return given


@pytest.mark.parametrize("engine", ["direct", "module"])
@pytest.mark.parametrize("case", CASES, ids=[case[0] for case in CASES])
def test_same_bytes_as_the_tool(case, engine, samples, tool, tmp_path):
    _, keywords, options, color, depth = case
    given = with_sample_paths(keywords, samples)
    if "scene" in given:
        options = ["--scene", given["scene"], *options]
    expected = tool_result(tool, samples, tmp_path, options, color, depth, engine)

    pixels = lensmist.read_image(samples / color)
    result = lensmist.render(pixels, lensmist.read_depth(samples / depth), engine=engine, **given)
    assert result.dtype == np.uint8 and result.shape == pixels.shape
    written = tmp_path / "python.png"
    lensmist.write_image(written, result)
    assert written.read_bytes() == expected.read_bytes()
    assert np.array_equal(lensmist.read_image(expected), result)


def test_a_scene_dict_is_the_scene_file(samples):
    color = lensmist.read_image(samples / "still/color.png")
    depth = lensmist.read_depth(samples / "still/depth.exr")
    from_file = lensmist.render(color, depth, **with_sample_paths(STILL, samples))
    scene = json.loads((samples / "still/scene.json").read_text())
    from_dict = lensmist.render(color, depth, **dict(STILL, scene=scene))
    assert np.array_equal(from_file, from_dict)
    # The dict's objects are the module's: moving the Monkey moves the focus.
    scene["objects"][3]["position"][2] = 20.0
    moved = lensmist.render(color, depth, **dict(STILL, scene=scene))
    assert not np.array_equal(from_file, moved)


def srgb_byte(linear):
    if not linear > 0:
        return 0
    if linear >= 1:
        return 255
    encoded = 12.92 * linear if linear <= 0.0031308 else 1.055 * linear ** (1 / 2.4) - 0.055
    return math.floor(255 * encoded + 0.5)


def test_linear_float_color_is_converted_as_openexr_color(samples):
    values = np.array([0.0, -1.0, 0.0031308, 0.002, 0.05, 0.2140411, 0.5, 0.99, 1.0, 7.0,
                       np.nan, np.inf, -np.inf, 1e-30, 0.21404114], dtype=np.float32)
    height, width = 3, values.size
    linear = np.zeros((height, width, 4), dtype=np.float32)
    linear[..., 0] = values
    linear[..., 1] = values[::-1]
    linear[..., 2] = 0.25
    linear[..., 3] = np.clip(np.nan_to_num(values, nan=0.0), 0, 1)
    depth = np.full((height, width), 5.0, dtype=np.float32)  # all in focus: color as given
    result = lensmist.render(linear, depth, near_depth=1, far_depth=10)
    expected = np.zeros_like(result)
    for x, value in enumerate(values):
        expected[:, x, 0] = srgb_byte(float(value))
        expected[:, x, 1] = srgb_byte(float(values[::-1][x]))
        expected[:, x, 2] = srgb_byte(0.25)
        alpha = float(linear[0, x, 3])
        expected[:, x, 3] = math.floor(255 * alpha + 0.5)
    assert np.array_equal(result, expected)

    # RGB without alpha is opaque; uint8 RGB the same bytes with alpha 255.
    rgb = lensmist.render(np.ascontiguousarray(linear[..., :3]), depth, near_depth=1,
                          far_depth=10)
    assert np.array_equal(rgb[..., :3], expected[..., :3]) and (rgb[..., 3] == 255).all()
    as_bytes = np.ascontiguousarray(expected[..., :3])
    assert np.array_equal(lensmist.render(as_bytes, depth, near_depth=1, far_depth=10), rgb)


def test_the_result_is_a_fresh_array(samples):
    color = lensmist.read_image(samples / "still/color.png")
    depth = lensmist.read_depth(samples / "still/depth.exr")
    kept = color.copy()
    result = lensmist.render(color, depth, near_depth=9, far_depth=13, blur=8)
    assert np.array_equal(color, kept)
    assert result.flags.c_contiguous and result.flags.owndata is False
    result[:] = 0  # writable, and owned by nobody else
    assert np.array_equal(color, kept)


def test_warnings_are_the_tools(samples):
    color = lensmist.read_image(samples / "still/color.png")
    depth = lensmist.read_depth(samples / "still/depth.exr")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        lensmist.render(color, depth, scene=str(samples / "still/scene.json"), near="Nobody",
                        far="Cone")
    texts = [str(w.message) for w in caught if issubclass(w.category, lensmist.LensmistWarning)]
    assert any('no object named "Nobody"' in text for text in texts), texts
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        lensmist.render(color, depth, **with_sample_paths(STILL, samples))


def test_help_shows_every_function():
    import pydoc
    text = pydoc.render_doc(lensmist, renderer=pydoc.plaintext)
    for name in ("render", "read_image", "read_depth", "write_image", "read_settings",
                 "write_settings"):
        assert f"{name}(" in text
    assert "Depth of focus area" in text and "engine" in text


def test_the_readme_example_runs_as_written(samples, tmp_path):
    """The README's Python example, in a fresh clone after `make native`."""
    import os
    import subprocess
    readme = (samples.parent / "README.md").read_text()
    section = readme[readme.index("## The Python module"):]
    lines, block = section.splitlines(), []
    for line in lines[1:]:
        if line.startswith("    "):
            block.append(line[4:])
        elif block and line:
            break
    script = "\n".join(block) + "\n"
    assert "lensmist.render(" in script
    (tmp_path / "samples").symlink_to(samples)
    built = pathlib.Path(os.environ["LENSMIST_PYTHON_PATH"]).parent
    (tmp_path / "build").mkdir()
    (tmp_path / "build/native").symlink_to(built)
    done = subprocess.run(["bash", "-c", script], cwd=tmp_path, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert "'near': 'Monkey'" in done.stdout
    expected = lensmist.render(lensmist.read_image(samples / "still/color.png"),
                               lensmist.read_depth(samples / "still/depth.exr"),
                               **with_sample_paths(STILL, samples))
    assert np.array_equal(lensmist.read_image(tmp_path / "out/python.png"), expected)
