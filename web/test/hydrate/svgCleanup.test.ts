import { describe, expect, it } from "vitest";
import { cleanDiagramSvg, INVALID_SVG } from "../../src/EditorScreen/previews";

const SVG = (body: string, attrs = "") => `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" ${attrs}>${body}</svg>`;

describe("diagram SVG clean-up", () => {
  it.each([
    ["script element", SVG('<script>window.__pwned = 1</script><g id="keep"></g>')],
    ["foreignObject", SVG('<foreignObject><div xmlns="http://www.w3.org/1999/xhtml"><img src="x" onerror="1"/></div></foreignObject><g id="keep"></g>')],
    ["event handlers", SVG('<g id="keep" onclick="1" ONMOUSEOVER="2"><rect onload="3"/></g>', 'onload="4"')],
    ["script-scheme links", SVG('<a href=" JavaScript:alert(1)"><g id="keep"></g></a><a xlink:href="javascript:alert(2)"/>')],
    ["script scheme in any attribute", SVG('<g id="keep" data-x="javascript:1" fill="  javascript:void(0)"/>')],
    ["links to other documents", SVG('<a href="https://example.com/"><g id="keep"></g></a><image href="file:///etc/passwd"/>')],
    ["animations writing links", SVG('<a><set attributeName="href" to="javascript:1"/><animate attributeName="onclick" values="1"/><g id="keep"></g></a>')],
  ])("removes %s", (_name, text) => {
    const svg = cleanDiagramSvg(text);
    const html = svg.outerHTML.toLowerCase();
    expect(svg.querySelector("#keep")).not.toBeNull();
    expect(svg.querySelectorAll("script, foreignobject, set, animate")).toHaveLength(0);
    for (const el of [svg, ...Array.from(svg.querySelectorAll("*"))]) {
      for (const attr of Array.from(el.attributes)) {
        expect(attr.name.toLowerCase().startsWith("on")).toBe(false);
        if (attr.name.endsWith("href")) expect(attr.value === "" || attr.value.startsWith("#")).toBe(true);
      }
    }
    expect(html).not.toContain("javascript:");
    expect(svg.ownerDocument).toBe(document);
  });

  it("removes a script scheme broken up by blanks or control characters", () => {
    const svg = cleanDiagramSvg(SVG('<g id="keep" data-x="java&#9;script:1" fill="jav&#10;ascript:2" stroke=" java script:3"/>'));
    const g = svg.querySelector("#keep");
    expect(g).not.toBeNull();
    for (const name of ["data-x", "fill", "stroke"]) expect(g?.hasAttribute(name)).toBe(false);
  });

  it("keeps links to anchors in the same picture and empty links", () => {
    const svg = cleanDiagramSvg(SVG('<defs><marker id="arrow"/></defs><use href="#arrow"/><a href=""/>'));
    expect(svg.querySelector("use")?.getAttribute("href")).toBe("#arrow");
    expect(svg.querySelector("a")?.getAttribute("href")).toBe("");
  });

  it.each([
    ["malformed text", "<svg xmlns='http://www.w3.org/2000/svg'><g></svg>"],
    ["another root", "<html xmlns='http://www.w3.org/1999/xhtml'><body/></html>"],
  ])("rejects %s", (_name, text) => {
    expect(() => cleanDiagramSvg(text)).toThrow(INVALID_SVG);
  });

  it("rounds flowchart node boxes that have no corners of their own", () => {
    const svg = cleanDiagramSvg(
      SVG('<g class="node"><rect class="label-container"/></g><g class="node"><rect class="label-container" rx="9"/></g><rect class="label-container"/>', 'class="flowchart"'),
    );
    const rects = svg.querySelectorAll("rect");
    expect([rects[0].getAttribute("rx"), rects[0].getAttribute("ry")]).toEqual(["3", "3"]);
    expect([rects[1].getAttribute("rx"), rects[1].getAttribute("ry")]).toEqual(["9", "3"]);
    expect(rects[2].hasAttribute("rx")).toBe(false);
    const plain = cleanDiagramSvg(SVG('<g class="node"><rect class="label-container"/></g>'));
    expect(plain.querySelector("rect")?.hasAttribute("rx")).toBe(false);
  });

  it("centres sequence actor labels in their boxes", () => {
    const svg = cleanDiagramSvg(
      SVG(
        '<g><rect class="actor" y="10" height="65"/><text class="actor" y="42.5"><tspan dy="5">Alice</tspan></text>' +
          '<rect class="actor" height="40"/><text class="actor" style="font-size: 20px" y="10"><tspan y="10">A</tspan><tspan y="30">B</tspan></text></g>',
      ),
    );
    const [one, two] = Array.from(svg.querySelectorAll("text"));
    // 10 + 32.5 + 16 * 0.22 = 46.02
    expect(one.getAttribute("y")).toBe("46.02");
    expect(one.getAttribute("dominant-baseline")).toBe("central");
    expect(one.getAttribute("alignment-baseline")).toBe("central");
    expect([one.querySelector("tspan")?.getAttribute("y"), one.querySelector("tspan")?.getAttribute("dy")]).toEqual(["46.02", "0"]);
    // 0 + 20 + 20 * 0.22 = 24.4, a shift of 14.4 for each line
    expect(two.getAttribute("y")).toBe("24.4");
    expect(Array.from(two.querySelectorAll("tspan")).map((s) => s.getAttribute("y"))).toEqual(["24.4", "44.4"]);
  });
});
