-- Configuration loader
local M = {}

local defaults = {
  width = 80,
  theme = "light",
  plugins = { "spell", 'lint' },
}

--[[ Merges user options
     into the defaults. ]]
function M.merge(opts)
  local out = {}
  for k, v in pairs(defaults) do out[k] = v end
  for k, v in pairs(opts or {}) do
    if type(v) == "table" and type(out[k]) == "table" then
      out[k] = M.merge(v)
    else
      out[k] = v
    end
  end
  return out
end

local function count(t)
  local n = 0
  for _ in pairs(t) do n = n + 1 end
  return n
end

local cfg = M.merge({ width = 0x50, ratio = 1.5e-2 })
print(string.format("%d keys, width %d", count(cfg), cfg.width), [[long
string]])
return setmetatable(M, { __index = function(_, k) error("no field " .. k) end })
