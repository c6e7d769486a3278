/*
 * Describes the preview subcommand to CLI11: its options, their checks and its help text. Most
 * options are shared with render and come from the add...() helpers, which fill the RenderRequest
 * inside the flags; the preview's own go straight into PreviewFlags. Nothing runs here: the caller
 * parses and then reads the flags.
 */
#include "cli/preview/preview_command.h"

#include "cli/plan/module_choice.h"
#include "cli/plan/option_values.h"
#include "cli/plan/render_options.h"

namespace cli::preview {

CLI::App *definePreview(CLI::App &app, PreviewFlags &f) {
    // CLI11 keeps references to the variables it fills, so the flags must stay in place until the
    // command line is parsed.
    RenderRequest &r = f.request;
    CLI::App *preview = app.add_subcommand(
        "preview", "tune the focus by looking: the module's options panel and a live\n"
                   "preview of the frame in a browser page served on 127.0.0.1");
    addInputArguments(*preview, r);
    preview
        ->add_option("-o,--output", r.outputPath,
                     "the file Render writes, by its extension, as 'lensmist render'\n"
                     "writes it (.png, .exr, .tif, .jpg, .dpx, .tga, .webp, .hdr); a\n"
                     "link is followed, a file replaced in one step; with --frames, a\n"
                     "path with the frame number")
        ->type_name("FILE");
    addWriteOptions(*preview, r.force, r.noSync);
    addFrameOptions(*preview, r);
    // An empty name is refused because an empty settingsOutPath already means that the option was
    // not given.
    preview
        ->add_option("--save-settings", f.settingsOutPath,
                     "where Save settings writes the settings block (default: beside\n"
                     "the output, as NAME-settings.bin or NAME-settings.txt; with\n"
                     "--frames, beside the first frame's output)")
        ->type_name("FILE")
        ->check(notEmpty("a file name"));
    addFramesOption(*preview, r);
    // get_option() throws for an unknown name, so this must follow addFramesOption(). Only the
    // help text is replaced; the option and its checks stay as render has them.
    preview->get_option("--frames")
        ->description("the frames A-B of a sequence (the paths hold the frame number, as\n"
                      "for 'lensmist render --frames'): the page gets a frame slider, and\n"
                      "each frame is shown and focused at its own time");
    // The target is a std::optional, so --frame 0 differs from no --frame at all.
    preview
        ->add_option("--frame", f.frame,
                     "the frame of --frames the page shows first (default: "
                     "the first)")
        ->type_name("N")
        ->check(wholeNumber("a frame number"));
    addEngineOption(*preview, r);
    // Rewords the shared option for the preview, and so must come after addEngineOption().
    preview->get_option("--engine")
        ->description("what Render uses: direct (default), the module's pixels from the\n"
                      "tool's engine, or module, the loaded module's own pass (implied by\n"
                      "--module); the live frame always comes from the direct engine, the\n"
                      "panel from the module");
    // 0 is accepted and is also the default; it asks for a free port.
    preview->add_option("--port", f.port, "port on 127.0.0.1 (default: a free one)")
        ->type_name("PORT")
        ->check(CLI::Range(0, 65535));
    preview->add_flag("--open", f.openBrowser, "open the page in the desktop's browser");
    addModuleOption(*preview, r.modulePath);
    preview->footer("The address printed holds a random token; the server answers only "
                    "requests that\ncarry it, and only on 127.0.0.1. Ctrl-C stops the "
                    "preview (a running Render is\ncancelled through the module's progress "
                    "monitor; nothing partial is written).\nThe options and their checks are "
                    "those of 'lensmist render'. The panel is the\nmodule's own, so the "
                    "preview loads the module with --engine direct too\n(LENSMIST_MODULE, "
                    "else the module beside the executable).");
    return preview;
}

} // namespace cli::preview
