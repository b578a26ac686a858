"""The settings window's controls drawn on the theme tokens: the toggle's 38 x 22 track and its thumb, the slider,
the segmented control, and the font picker's marker for a family this machine lacks in the muted colour. A
picture of the reading section is kept."""
import json

from tolv_driver import DriverError

MEASURE = """
const css = (el, name) => getComputedStyle(el).getPropertyValue(name).trim();
// A token's colour as the engine resolves it.
const token = (name) => { const p = document.createElement("span"); p.style.color = `var(${name})`;
  document.body.appendChild(p); const c = getComputedStyle(p).color; p.remove(); return c; };
const box = (el) => { if (!el) return null; const r = el.getBoundingClientRect(); return [r.width, r.height]; };
const pressed = document.querySelector('.setting-toggle[aria-pressed="true"]');
const released = document.querySelector('.setting-toggle[aria-pressed="false"]');
const slider = document.querySelector(".custom-slider");
const segmented = document.querySelector(".setting-segmented");
const chosen = segmented?.querySelector('[aria-checked="true"], .is-selected');
const missing = document.querySelector(".font-picker-missing");
const thumbX = (t) => t ? t.querySelector(".toggle-thumb").getBoundingClientRect().left
  - t.querySelector(".toggle-track").getBoundingClientRect().left : null;
return {
  track: box((pressed || released)?.querySelector(".toggle-track")),
  thumb: box((pressed || released)?.querySelector(".toggle-thumb")),
  pressedThumbX: thumbX(pressed), releasedThumbX: thumbX(released),
  pressedTrack: pressed ? getComputedStyle(pressed.querySelector(".toggle-track")).backgroundColor : null,
  releasedTrack: released ? getComputedStyle(released.querySelector(".toggle-track")).backgroundColor : null,
  slider: slider && { height: box(slider)[1], appearance: css(slider, "-webkit-appearance") },
  segmented: segmented && { background: getComputedStyle(segmented).backgroundColor,
    chosen: chosen ? getComputedStyle(chosen).backgroundColor : null },
  missing: missing && { color: getComputedStyle(missing).color, size: css(missing, "font-size") },
  tokens: { accent: token("--accent"), subtle: token("--surface-subtle"), surface: token("--surface"),
    muted: token("--muted") },
};
"""


def run(ctx):
    data = ctx.art / "settings-controls-data"
    folder = data / "com.quorbitlab.tolv"
    folder.mkdir(parents=True, exist_ok=True)
    settings = {"language": "en", "theme": "light", "body_font": "font:Tolv No Such Family", "code_font":
                "builtin:ibm-plex-mono", "font_size": 16, "line_height": "normal", "document_width": "normal",
                "print_paper": "A4", "print_orientation": "portrait", "print_margin": "normal",
                "updates_auto_check": True, "update_channel": "stable", "allow_remote_images": False,
                "document_import_consent_granted": False, "ai_enabled": True}
    (folder / "settings.json").write_text(json.dumps(settings))
    doc = ctx.art / "docs" / "settings-controls.md"
    doc.parent.mkdir(parents=True, exist_ok=True)
    doc.write_text("# Controls\n")
    app = ctx.start([doc], env={"XDG_DATA_HOME": str(data)})
    app.wait_window("main")
    win = app.open("settings", section="reading")
    app.wait_window(win)

    def measure(section, ready):
        app.open("settings", section=section)
        try:
            app.wait('document.querySelector(".settings-section")?.dataset.section === args.section && (%s)' % ready,
                     label=win, section=section)
        except DriverError:
            pass
        return app.eval(MEASURE, label=win)

    m = measure("reading", 'document.querySelector(".font-picker-missing") && document.querySelector(".custom-slider")')
    t = m["tokens"]
    ctx.check("the slider is 24 px high with its native look removed",
              m["slider"] is not None and m["slider"]["height"] == 24 and m["slider"]["appearance"] == "none", m)
    ctx.check("the segmented control lies on the subtle surface, the chosen button on the surface",
              m["segmented"] is not None and m["segmented"]["background"] == t["subtle"]
              and m["segmented"]["chosen"] == t["surface"], m)
    ctx.check("the font picker marks a family this machine lacks in the muted colour at 11 px",
              m["missing"] is not None and m["missing"]["color"] == t["muted"] and m["missing"]["size"] == "11px", m)
    app.snapshot(ctx.art / "settings-controls-reading.png", label=win)

    off = measure("general", 'document.querySelector(\'.setting-toggle[aria-pressed="false"]\')')
    on = measure("updates", 'document.querySelector(\'.setting-toggle[aria-pressed="true"]\')')
    ctx.check("the toggle's track is 38 x 22 px with a 16 px thumb",
              off["track"] == [38, 22] and off["thumb"] == [16, 16] and on["track"] == [38, 22], (off, on))
    ctx.check("a pressed toggle's thumb sits 16 px further right, its track in the accent colour, else subtle",
              on["pressedThumbX"] is not None and off["releasedThumbX"] is not None
              and abs(on["pressedThumbX"] - off["releasedThumbX"] - 16) < 0.5 and on["pressedTrack"] == t["accent"]
              and off["releasedTrack"] == t["subtle"], (off, on))
    app.snapshot(ctx.art / "settings-controls-updates.png", label=win)
