import "./index.css";
import { boot } from "./boot";
import { installRichEditorTestHook } from "../rich_editor/testHook";

boot();
installRichEditorTestHook();
