"""Export for lensmist: the tool's scene file for the scene's frame range,
every object's position per frame in the camera's frame, so that `lensmist
render` and `lensmist farm submit` give the add-on's result."""

import json
import os

import bpy
from bpy_extras.io_utils import ExportHelper

from . import camera_frame


def host_name(name):
    """Whether the host's 8-bit text (Windows-1252) can hold the name."""
    try:
        name.encode("cp1252")
        return True
    except UnicodeEncodeError:
        return False


def exported_objects(scene):
    """The scene's objects but its cameras: the focus objects first, as the
    filter hands them to the module (whose search by name, letter case aside,
    then finds the same ones), the others by name. Those whose names
    Windows-1252 cannot write are left out (and named)."""
    settings = scene.lensmist
    focus = [scene.objects.get(name) for name in (settings.near_object, settings.far_object)
             if name]
    first = [obj for i, obj in enumerate(focus) if obj is not None and obj not in focus[:i]]
    others = sorted((obj for obj in scene.objects if obj not in first), key=lambda o: o.name)
    kept, left_out = [], []
    for obj in first + others:
        if obj.type == "CAMERA":
            continue
        (kept if host_name(obj.name) else left_out).append(obj)
    return kept, left_out


def scene_text(description):
    """The scene file's text: one line for each camera and for each key."""
    def line(value):
        return json.dumps(value, allow_nan=False)

    def item(entry):
        if "keys" not in entry:
            return "    " + line(entry)
        keys = ",\n".join("      " + line(key) for key in entry["keys"])
        return f'    {{"name": {line(entry["name"])}, "keys": [\n{keys}\n    ]}}'

    head = ",\n".join(f"  {line(key)}: {line(description[key])}"
                      for key in ("frameRate", "firstFrame", "render"))
    cameras = ",\n".join(item(camera) for camera in description["cameras"])
    objects = ",\n".join(item(obj) for obj in description["objects"])
    return (f"{{\n{head},\n  \"cameras\": [\n{cameras}\n  ],\n"
            f"  \"objects\": [\n{objects}\n  ]\n}}\n")


def export_scene(scene, path, frames=None, progress=None):
    """Writes the scene file for `frames` (default: the scene's range) and
    returns the names left out. A frame's position is the mean of those at
    its shutter's start and end, which the tool, rendering the frame at its
    own time, takes as the module takes the two."""
    settings = scene.lensmist
    frames = list(frames or range(scene.frame_start, scene.frame_end + 1, scene.frame_step))
    objects, left_out = exported_objects(scene)
    for name in (settings.near_object, settings.far_object):
        if name and not host_name(name):
            raise ValueError(f'the focus object "{name}" has a name the host cannot hold '
                             "(Windows-1252)")
    keys = [[] for _ in objects]
    current = scene.frame_current
    try:
        for done, frame in enumerate(frames):
            if progress:
                progress(done)
            _, _, at_start, at_end = camera_frame.shutter_positions(scene, frame, objects)
            for object_keys, a, b in zip(keys, at_start, at_end):
                mean = [(a[i] + b[i]) * 0.5 for i in range(3)]
                object_keys.append({"frame": frame, "position": mean})
    finally:
        scene.frame_set(current)
    description = camera_frame.scene_dict(scene, objects, keys, settings.fields)
    if scene.camera is not None and not host_name(scene.camera.name):
        description["cameras"][0]["name"] = camera_frame.CAMERA_NAME
    folder = os.path.dirname(os.path.abspath(path))
    temporary = os.path.join(folder, "." + os.path.basename(path) + ".tmp")
    try:
        with open(temporary, "w", encoding="utf-8") as file:
            file.write(scene_text(description))
        os.replace(temporary, path)
    except BaseException:
        if os.path.exists(temporary):
            os.remove(temporary)
        raise
    return [obj.name for obj in left_out]


class LENSMIST_OT_export(bpy.types.Operator, ExportHelper):
    """Write the scene file of lensmist for the frame range: the objects'
    positions per frame in the camera's frame, the frame rate and fields"""

    bl_idname = "lensmist.export"
    bl_label = "Export for lensmist"
    bl_options = {"REGISTER"}

    filename_ext = ".json"
    filter_glob: bpy.props.StringProperty(default="*.json", options={"HIDDEN"})

    def execute(self, context):
        scene = context.scene
        manager = context.window_manager
        manager.progress_begin(0, max(1, scene.frame_end - scene.frame_start + 1))
        try:
            left_out = export_scene(scene, bpy.path.abspath(self.filepath),
                                    progress=manager.progress_update)
        except (OSError, ValueError) as error:
            self.report({"ERROR"}, str(error))
            return {"CANCELLED"}
        finally:
            manager.progress_end()
        if left_out:
            self.report({"WARNING"}, "left out (names Windows-1252 cannot write): " +
                        ", ".join(left_out))
        self.report({"INFO"}, f"wrote {self.filepath}")
        return {"FINISHED"}
