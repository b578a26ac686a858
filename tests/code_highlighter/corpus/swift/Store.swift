import Foundation

/// A thread-safe store.
actor Store<Value: Codable> {
    private var items: [String: Value] = [:]
    let name: String

    init(name: String) {
        self.name = name
    }

    func value(for key: String) -> Value? {
        items[key]
    }

    func set(_ value: Value?, for key: String) {
        if let value {
            items[key] = value
        } else {
            items.removeValue(forKey: key)
        }
    }
}

enum Theme: String, CaseIterable {
    case light, dark
    case system = "auto"
}

struct Settings: Codable, Equatable {
    var fontSize: Int = 14
    var ratio: Double = 1.5e2
    var tags: [String] = []
}

@main
struct App {
    static func main() async throws {
        let store = Store<Settings>(name: "main")
        await store.set(Settings(fontSize: 0x10), for: "default")
        guard let s = await store.value(for: "default") else { return }
        print("font \(s.fontSize), themes: \(Theme.allCases.map(\.rawValue))")
        let multi = """
            multi-line \(s.ratio)
            """
        _ = multi
    }
}
