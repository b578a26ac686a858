import "./chrome/theme.css";
import "./chrome/global.css";
import "./index.css";
import { boot } from "./boot";

boot();
