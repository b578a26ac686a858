import "./index.css";
import { boot } from "./boot";

boot();
