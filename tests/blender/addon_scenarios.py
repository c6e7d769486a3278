# Run inside Blender (blender -b --factory-startup --python THIS -- SCENARIO):
# a small scene rendered with Cycles, the add-on's results checked against
# `lensmist render` on the passes it kept and the scene file it exported.
# Exits non-zero (through --python-exit-code) when a check fails.
import math
import os
import subprocess
import sys

import addon_utils
import bpy
import numpy as np
from mathutils import Euler, Vector

FOLDER = os.environ["LENSMIST_TEST_FOLDER"]
TOOL = os.environ["LENSMIST_TOOL"]
SIZE = (120, 90)


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def checker_material():
    material = bpy.data.materials.new("Checker")
    material.use_nodes = True
    nodes = material.node_tree.nodes
    checker = nodes.new("ShaderNodeTexChecker")
    checker.inputs["Scale"].default_value = 12.0
    material.node_tree.links.new(checker.outputs["Color"],
                                 nodes["Principled BSDF"].inputs["Base Color"])
    return material


def facing_plane(name, camera, distance, size, offset=(0.0, 0.0)):
    """A plane facing the camera, `distance` along its view axis."""
    bpy.ops.mesh.primitive_plane_add(size=size)
    plane = bpy.context.object
    plane.name = name
    plane.rotation_euler = camera.rotation_euler
    plane.location = camera.matrix_world @ Vector((offset[0], offset[1], -distance))
    return plane


def marker(name, camera, distance):
    empty = bpy.data.objects.new(name, None)
    bpy.context.scene.collection.objects.link(empty)
    empty.location = camera.matrix_world @ Vector((0.3, -0.2, -distance))
    return empty


def build_scene():
    """A camera turned away from every world axis, a checkered wall far
    behind a small checkered subject, a smaller one in front, and two empties
    around the subject."""
    scene = bpy.context.scene
    for obj in list(scene.objects):
        if obj.type != "CAMERA":
            bpy.data.objects.remove(obj)
    camera = scene.camera
    camera.location = (1.0, 2.0, 3.0)
    camera.rotation_euler = Euler((math.radians(60), math.radians(20), math.radians(35)))
    bpy.context.view_layer.update()
    material = checker_material()
    for obj in (facing_plane("Wall", camera, 14.0, 40.0),
                facing_plane("Subject", camera, 6.0, 2.0, (0.4, 0.1)),
                facing_plane("Front", camera, 3.0, 0.5, (-0.6, -0.35))):
        obj.data.materials.append(material)
    bpy.ops.object.light_add(type="SUN", rotation=camera.rotation_euler)
    marker("NearMark", camera, 5.5)
    marker("FarMark", camera, 6.5)
    bpy.context.view_layer.update()

    scene.render.engine = "CYCLES"
    scene.cycles.samples = 4
    scene.cycles.use_denoising = False
    scene.cycles.device = "CPU"
    scene.render.resolution_x, scene.render.resolution_y = SIZE
    scene.render.resolution_percentage = 100
    scene.render.filepath = os.path.join(FOLDER, "render", "frame")
    scene.frame_start = scene.frame_end = scene.frame_current = 1

    settings = scene.lensmist
    settings.enabled = True
    settings.near_object = "NearMark"
    settings.far_object = "FarMark"
    settings.focus_area = 2.0
    settings.blur = 4
    settings.keep_passes = True
    return scene


def shown_result():
    """The image "Lensmist Result" as the bytes it holds, rows top down."""
    image = bpy.data.images["Lensmist Result"]
    width, height = image.size
    pixels = np.empty(width * height * 4, dtype=np.float32)
    image.pixels.foreach_get(pixels)
    return np.rint(pixels * 255.0).astype(np.uint8).reshape(height, width, 4)[::-1]


def render_still(scene):
    scene.lensmist.last_message = ""
    bpy.ops.render.render(write_still=False)
    check(scene.lensmist.last_message.startswith("frame 1 filtered"), scene.lensmist.last_message)
    return shown_result()


def passes_file(scene, frame):
    stem = os.path.splitext(bpy.path.abspath(scene.render.frame_path(frame=frame)))[0]
    return stem + "-passes.exr"


def tool_render(scene, name, *extra):
    """`lensmist render` on the kept passes and the scene file just exported."""
    scene_file = os.path.join(FOLDER, name + ".json")
    check(bpy.ops.lensmist.export(filepath=scene_file) == {"FINISHED"}, "export failed")
    settings = scene.lensmist
    options = ["--scene", scene_file, "--near", settings.near_object, "--far",
               settings.far_object, "--focus-area", repr(settings.focus_area), "--blur",
               str(settings.blur), "--engine", settings.engine, "-q", *extra]
    if settings.fields:
        options.append("--fields")
    return options


def run_tool(*args):
    done = subprocess.run([TOOL, "render", *args], capture_output=True, text=True)
    check(done.returncode == 0, f"lensmist render failed: {done.stderr}")
    return done.stderr


def tool_still(scene, name, lensmist):
    out = os.path.join(FOLDER, name + "-tool.png")
    run_tool(passes_file(scene, 1), *tool_render(scene, name), "-o", out)
    return lensmist.read_image(out)


def lensmist_module():
    from lensmist_blender import python_module
    return python_module.load()


def scenario_still(engine):
    """The rotated camera keeps the subject, between the two marks along its
    view axis, sharp, and the result is the tool's on the kept passes."""
    scene = build_scene()
    scene.lensmist.engine = engine
    result = render_still(scene)
    lensmist = lensmist_module()
    check(np.array_equal(result, tool_still(scene, "still-" + engine, lensmist)),
          "the add-on's result differs from lensmist render on the kept passes")

    passes = passes_file(scene, 1)
    color, depth = lensmist.read_image(passes), lensmist.read_depth(passes)
    sharp = (depth > 5.5) & (depth < 6.5)
    check(sharp.sum() > 100, f"the subject covers only {sharp.sum()} pixels")
    check(np.array_equal(result[sharp], color[sharp]), "the subject is not sharp")
    for name, part in (("wall", depth > 10), ("front", depth < 4)):
        changed = (result[part] != color[part]).any(axis=1).mean()
        check(part.sum() > 20 and changed > 0.2,
              f"{changed:.0%} of the {part.sum()} pixels of the {name} were blurred")
    print(f"still ({engine}): {sharp.sum()} sharp pixels, the wall and the front blurred")


def scenario_missing_objects():
    """A focus object renamed, then one deleted: the module's default depth
    for it, as in the host, and still the tool's bytes."""
    scene = build_scene()
    lensmist = lensmist_module()
    before = render_still(scene)

    bpy.data.objects["NearMark"].name = "Renamed"
    renamed = render_still(scene)
    check(np.array_equal(renamed, tool_still(scene, "renamed", lensmist)),
          "renamed: the add-on's result differs from lensmist render")
    check(not np.array_equal(renamed, before), "renaming the near focus object changed nothing")
    passes = passes_file(scene, 1)
    color, depth = lensmist.read_image(passes), lensmist.read_depth(passes)
    # The near focus depth is 0: everything up to the far mark stays sharp.
    near_side = depth < 6.5
    check(np.array_equal(renamed[near_side], color[near_side]), "renamed: the near side blurred")

    bpy.data.objects["Renamed"].name = "NearMark"
    bpy.data.objects.remove(bpy.data.objects["FarMark"])
    deleted = render_still(scene)
    check(np.array_equal(deleted, tool_still(scene, "deleted", lensmist)),
          "deleted: the add-on's result differs from lensmist render")
    # Without a far focus object everything behind the near mark stays sharp.
    far_side = depth > 5.5
    check(np.array_equal(deleted[far_side], color[far_side]), "deleted: the far side blurred")
    print("missing objects: the module's default depths, the tool's bytes")


def animated_scene():
    """Three frames with motion blur: the subject walks away."""
    scene = build_scene()
    camera = scene.camera
    subject = bpy.data.objects["Subject"]
    for frame, distance in ((1, 4.0), (3, 10.0)):
        subject.location = camera.matrix_world @ Vector((0.4, 0.1, -distance))
        subject.keyframe_insert("location", frame=frame)
    for curve in subject.animation_data.action.fcurves:
        for key in curve.keyframe_points:
            key.interpolation = "LINEAR"
    scene.frame_start, scene.frame_end = 1, 3
    scene.render.use_motion_blur = True
    scene.render.motion_blur_shutter = 0.5
    settings = scene.lensmist
    settings.near_object = settings.far_object = "Subject"
    settings.focus_area = 1.0
    settings.blur = 3
    settings.fields = True
    return scene


def check_animation(scene):
    """Each frame's result, written beside the render, is the tool's for that
    frame on the kept passes and the exported scene."""
    settings = scene.lensmist
    check(settings.last_message.startswith("frame 3 filtered, wrote"), settings.last_message)
    stem = os.path.join(FOLDER, "render", "frame")
    run_tool(stem + "####-passes.exr", *tool_render(scene, "animation"), "--frames", "1-3",
             "-o", os.path.join(FOLDER, "tool.####.png"))
    for frame in (1, 2, 3):
        with open(f"{stem}{frame:04d}-lensmist.png", "rb") as added, \
                open(os.path.join(FOLDER, f"tool.{frame:04d}.png"), "rb") as tool:
            check(added.read() == tool.read(), f"frame {frame} differs from lensmist render")


def scenario_animation():
    scene = animated_scene()
    bpy.ops.render.render(animation=True)
    check_animation(scene)
    print("animation: three frames, each the tool's")


def scenario_interface_animation():
    """The same animation rendered as from the interface: a render job whose
    handlers run on its own thread. The outcome goes to FOLDER/outcome.txt."""
    scene = animated_scene()
    outcome = os.path.join(FOLDER, "outcome.txt")
    done = []
    bpy.app.handlers.render_complete.append(lambda *_: done.append("complete"))
    bpy.app.handlers.render_cancel.append(lambda *_: done.append("cancelled"))

    def finish(text):
        with open(outcome, "w") as file:
            file.write(text)
        bpy.ops.wm.quit_blender()

    def start():
        window = bpy.context.window_manager.windows[0]
        with bpy.context.temp_override(window=window):
            bpy.ops.render.render("INVOKE_DEFAULT", animation=True)
        bpy.app.timers.register(wait, first_interval=0.2)

    def wait():
        if not done:
            return 0.2
        try:
            check(done == ["complete"], f"the render job ended: {done}")
            window = bpy.context.window_manager.windows[0]
            with bpy.context.temp_override(window=window):
                check_animation(scene)
            finish("ok")
        except Exception as error:
            finish(f"failed: {error}")

    bpy.app.timers.register(start, first_interval=0.5)


SCENARIOS = {
    "still-direct": lambda: scenario_still("direct"),
    "still-module": lambda: scenario_still("module"),
    "missing-objects": scenario_missing_objects,
    "animation": scenario_animation,
    "interface-animation": scenario_interface_animation,
}

if __name__ == "__main__":
    name = sys.argv[sys.argv.index("--") + 1]
    addon_utils.enable("lensmist_blender", default_set=True)
    check(hasattr(bpy.types.Scene, "lensmist"), "the add-on was not enabled")
    SCENARIOS[name]()
